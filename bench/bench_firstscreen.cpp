// Start-up as users see it: the whole process, from exec to the first frame in which the sign-in
// screen (signed out) or the signed-in shell with its Recent list (session stored) is on screen,
// and the peak resident memory at that frame; run by run paired with the floor (bench_floor: a
// bare Qt Quick window with one line of Inter). Prints the medians and the ratios.
//
//   bench_firstscreen signed-out [RUNS]
//   bench_firstscreen signed-in [RUNS]      needs VELMORA_BENCH_EMAIL and VELMORA_BENCH_PASSWORD
//   bench_firstscreen chat FULL EMPTY COUNT opens the chat titled FULL (COUNT messages) and the
//                                           one titled EMPTY: memory of each, scroll frame times
//
//   bench_firstscreen idle signed-out|signed-in
//                                           counts frames and timer events over 5 s once the
//                                           screen has been up for 11 s (a text cursor blinks for
//                                           10 s after the last input; VELMORA_BENCH_SETTLE_MS
//                                           sets it): both stay at zero when idle (signed out:
//                                           with the e-mail field focused; signed in: with the
//                                           chat VELMORA_BENCH_CHAT open)
//
// Run it in a desktop-like session (a bus and an unlocked keyring: scripts/with-secret-store), so
// the read of the stored session counts; offscreen unless QT_QPA_PLATFORM says otherwise. The
// program's backend is the build's (VELMORA_BENCH_BACKEND_URL overrides it). A sign-in or sign-out
// that the mode needs is done first, by a run of the program that is not measured.
#include "app/processentry.h"
#include "backend/backendclient.h"
#include "backend/sessionmanager.h"
#include "probe.h"
#include "ui/root/services.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>

namespace {

using velmora::bench::monotonicNs;

QQuickItem* findItem(QQuickView& view, const char* name)
{
    QQuickItem* root = view.rootObject();
    return root ? root->findChild<QQuickItem*>(QLatin1String(name)) : nullptr;
}

// Every picture shown under `item` has been decoded.
bool picturesReady(QQuickItem* item)
{
    if (!item->isVisible())
        return true;
    if (item->inherits("QQuickImageBase") && !item->property("source").toUrl().isEmpty() &&
        item->property("status").toInt() != 1 /* Ready */)
        return false;
    const auto children = item->childItems();
    return std::all_of(children.begin(), children.end(), picturesReady);
}

bool signInOnScreen(QQuickView& view)
{
    QQuickItem* screen = findItem(view, "signInScreen");
    QQuickItem* card =
        screen ? screen->findChild<QQuickItem*>(QStringLiteral("authCard")) : nullptr;
    return card && card->opacity() > 0 && picturesReady(screen);
}

bool shellOnScreen(QQuickView& view)
{
    QQuickItem* shell = findItem(view, "workspace");
    QQuickItem* list =
        shell ? shell->findChild<QQuickItem*>(QStringLiteral("chatHistory")) : nullptr;
    if (!list || list->property("count").toInt() == 0)
        return false;
    auto* content = list->property("contentItem").value<QQuickItem*>();
    return content && !content->childItems().isEmpty() && picturesReady(shell);
}

// Once the first frame that showed `shown` is swapped: calls `atSwap` right there (on the render
// thread), then `onFrame` on the GUI thread.
void watchScreen(QQuickView& view, std::function<bool(QQuickView&)> shown,
                 std::function<void()> atSwap, std::function<void()> onFrame)
{
    auto armed = std::make_shared<std::atomic<bool>>(false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The GUI thread is blocked while the scene synchronises: its items can be read then.
    QObject::connect(
        &view, &QQuickWindow::beforeSynchronizing, &view,
        [&view, armed, shown] {
            if (!*armed && shown(view))
                *armed = true;
        },
        Qt::DirectConnection);
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view,
        [&view, armed, done, atSwap, onFrame] {
            if (!*armed || done->exchange(true))
                return;
            if (atSwap)
                atSwap();
            QMetaObject::invokeMethod(&view, onFrame, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

int childMeasure(int argc, char** argv, bool signedIn)
{
    velmora::StartupHooks hooks;
    hooks.backendUrl = qEnvironmentVariable("VELMORA_BENCH_BACKEND_URL");
    hooks.onWindowCreated = [signedIn](QQuickView& view) {
        watchScreen(view, signedIn ? shellOnScreen : signInOnScreen, velmora::bench::printProbe,
                    [&view] { view.close(); });
        QTimer::singleShot(30000, &view, [] {
            std::fprintf(stderr, "the screen did not show within 30 s\n");
            std::_Exit(3);
        });
    };
    return velmora::runProcess(argc, argv, hooks);
}

// The id of the chat of that title in the Recent list; ends the process when there is none.
QString chatTitled(QQuickView& view, const QString& title)
{
    QObject* controller = findItem(view, "workspace")->property("controller").value<QObject*>();
    QObject* chats = controller->property("chats").value<QObject*>();
    const int rows = chats->property("count").toInt();
    QString id;
    for (int row = 0; row < rows && id.isEmpty(); ++row) {
        QString rowTitle;
        QMetaObject::invokeMethod(chats, "titleAt", Q_RETURN_ARG(QString, rowTitle),
                                  Q_ARG(int, row));
        if (rowTitle == title)
            QMetaObject::invokeMethod(chats, "idAt", Q_RETURN_ARG(QString, id), Q_ARG(int, row));
    }
    if (id.isEmpty()) {
        std::fprintf(stderr, "no chat titled %s in the Recent list\n", qPrintable(title));
        std::_Exit(3);
    }
    return id;
}

// Counts every timer event of the GUI thread and every frame swapped over 5 s, once the screen
// (with VELMORA_BENCH_CHAT: that chat) has settled: its entry motions are over after 3 s, a text
// cursor stops blinking 10 s after the last input.
class IdleCounter : public QObject
{
public:
    int timers = 0;
    QHash<QByteArray, int> byClass;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Timer) {
            ++timers;
            ++byClass[watched->metaObject()->className()];
        }
        return false;
    }
};

int childIdle(int argc, char** argv, bool signedIn)
{
    velmora::StartupHooks hooks;
    hooks.backendUrl = qEnvironmentVariable("VELMORA_BENCH_BACKEND_URL");
    hooks.onWindowCreated = [signedIn](QQuickView& view) {
        auto frames = std::make_shared<std::atomic<int>>(0);
        QObject::connect(
            &view, &QQuickWindow::frameSwapped, &view, [frames] { ++*frames; },
            Qt::DirectConnection);
        watchScreen(
            view, signedIn ? shellOnScreen : signInOnScreen, nullptr, [&view, frames, signedIn] {
                // Signed out, the user has clicked into the e-mail field: its cursor must rest too.
                if (!signedIn) {
                    QQuickItem* row = findItem(view, "emailRow");
                    auto* field = row ? row->property("input").value<QQuickItem*>() : nullptr;
                    if (!field) {
                        std::fprintf(stderr, "no e-mail field\n");
                        std::_Exit(3);
                    }
                    field->forceActiveFocus(Qt::MouseFocusReason);
                }
                // The shell's welcome moves by design: a still transcript is measured instead.
                if (signedIn && qEnvironmentVariableIsSet("VELMORA_BENCH_CHAT")) {
                    QObject* controller =
                        findItem(view, "workspace")->property("controller").value<QObject*>();
                    QMetaObject::invokeMethod(
                        controller, "selectChat",
                        Q_ARG(QString,
                              chatTitled(view, qEnvironmentVariable("VELMORA_BENCH_CHAT"))));
                }
                const int settleMs = qEnvironmentVariableIsSet("VELMORA_BENCH_SETTLE_MS")
                                         ? qEnvironmentVariableIntValue("VELMORA_BENCH_SETTLE_MS")
                                         : 11000;
                QTimer::singleShot(settleMs, &view, [&view, frames] {
                    auto* counter = new IdleCounter;
                    // The measuring timer's own event is the one not counted.
                    auto* end = new QTimer;
                    end->setSingleShot(true);
                    QObject::connect(end, &QTimer::timeout, &view, [&view, frames, counter, end] {
                        qApp->removeEventFilter(counter);
                        std::printf("idle 5 s: %d frames, %d timer events", frames->load(),
                                    counter->timers - 1);
                        for (auto it = counter->byClass.cbegin(); it != counter->byClass.cend();
                             ++it)
                            std::printf(" [%s: %d]", it.key().constData(), it.value());
                        std::printf("\n");
                        std::fflush(stdout);
                        delete counter;
                        end->deleteLater();
                        view.close();
                    });
                    *frames = 0;
                    qApp->installEventFilter(counter);
                    end->start(5000);
                });
            });
    };
    return velmora::runProcess(argc, argv, hooks);
}

// An unmeasured run that signs in (or out), then waits for the other screen.
int childPrepare(int argc, char** argv, bool signIn)
{
    velmora::StartupHooks hooks;
    hooks.backendUrl = qEnvironmentVariable("VELMORA_BENCH_BACKEND_URL");
    hooks.onWindowCreated = [signIn](QQuickView& view) {
        auto started = std::make_shared<bool>(false);
        auto check = new QTimer(&view);
        check->setInterval(50);
        QObject::connect(check, &QTimer::timeout, &view, [&view, signIn, started] {
            const bool shell = findItem(view, "workspace");
            const bool signInScreen = findItem(view, "signInScreen");
            if (signIn ? shell : signInScreen) {
                if (*started)
                    QTimer::singleShot(500, &view, &QWindow::close); // lets the store finish
                else
                    view.close();
                *started = true;
                return;
            }
            if (*started || !(shell || signInScreen))
                return;
            *started = true;
            velmora::ui::Services* services = velmora::ui::Services::create(view.engine(), nullptr);
            velmora::backend::BackendClient* client = services ? services->backend() : nullptr;
            if (!client) {
                std::fprintf(stderr, "no backend client\n");
                std::_Exit(3);
            }
            if (signIn) {
                client->sessions()
                    .signInWithPassword(qEnvironmentVariable("VELMORA_BENCH_EMAIL"),
                                        qEnvironmentVariable("VELMORA_BENCH_PASSWORD"))
                    .then([](const std::optional<velmora::backend::AuthError>& failure) {
                        if (failure) {
                            std::fprintf(stderr, "sign-in failed\n");
                            std::_Exit(3);
                        }
                    });
            } else {
                client->sessions().signOut().then([](const auto&) {});
            }
        });
        check->start();
        QTimer::singleShot(30000, &view, [] {
            std::fprintf(stderr, "preparing did not finish within 30 s\n");
            std::_Exit(3);
        });
    };
    return velmora::runProcess(argc, argv, hooks);
}

// Waits for the next frame swapped; returns the milliseconds from now.
double nextFrameMs(QQuickView& view)
{
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    view.update();
    loop.exec();
    return timer.nsecsElapsed() / 1e6;
}

// A signed-in run that opens the chat titled `title`, waits for its `count` messages, prints the
// resident memory, then scrolls it down from the top, 60 px a frame for up to 1,500 frames
// (about 1,000 rows), printing frame times.
int childChat(int argc, char** argv)
{
    velmora::StartupHooks hooks;
    hooks.backendUrl = qEnvironmentVariable("VELMORA_BENCH_BACKEND_URL");
    hooks.onWindowCreated = [](QQuickView& view) {
        QTimer::singleShot(120000, &view, [] {
            std::fprintf(stderr, "the chat did not open within 120 s\n");
            std::_Exit(3);
        });
        watchScreen(view, shellOnScreen, nullptr, [&view] {
            const int expected = qEnvironmentVariableIntValue("VELMORA_BENCH_CHAT_COUNT");
            QObject* controller =
                findItem(view, "workspace")->property("controller").value<QObject*>();
            const QString id = chatTitled(view, qEnvironmentVariable("VELMORA_BENCH_CHAT"));
            const long long before = velmora::bench::statusKiB("VmRSS");
            QMetaObject::invokeMethod(controller, "selectChat", Q_ARG(QString, id));
            QElapsedTimer opened;
            opened.start();
            // The messages are in when the chat view no longer loads.
            for (int i = 0; i < 2000; ++i) {
                QQuickItem* transcript = findItem(view, "transcript");
                QQuickItem* loading = findItem(view, "chatLoading");
                if (!loading &&
                    (expected == 0
                         ? !transcript || transcript->property("count").toInt() == 0
                         : transcript && transcript->property("count").toInt() >= expected))
                    break;
                nextFrameMs(view);
            }
            const double openMs = opened.nsecsElapsed() / 1e6;
            for (int i = 0; i < 5; ++i)
                nextFrameMs(view);
            std::printf("rss %lld %lld open %.1f\n", before, velmora::bench::statusKiB("VmRSS"),
                        openMs);
            QQuickItem* transcript = findItem(view, "transcript");
            if (expected > 0 && transcript) {
                QMetaObject::invokeMethod(transcript, "positionViewAtBeginning");
                nextFrameMs(view);
                QList<double> frames;
                for (int step = 0; step < 1500 && !transcript->property("atYEnd").toBool();
                     ++step) {
                    transcript->setProperty("contentY",
                                            transcript->property("contentY").toReal() + 60);
                    frames << nextFrameMs(view);
                }
                std::sort(frames.begin(), frames.end());
                if (!frames.isEmpty())
                    std::printf(
                        "scroll %lld %.2f %.2f %.2f %lld\n", static_cast<long long>(frames.size()),
                        frames[frames.size() / 2], frames[int(frames.size() * 0.99)], frames.last(),
                        static_cast<long long>(std::count_if(frames.begin(), frames.end(),
                                                             [](double ms) { return ms > 16.7; })));
            }
            std::fflush(stdout);
            view.close();
        });
    };
    return velmora::runProcess(argc, argv, hooks);
}

template <typename T> T median(QList<T> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? T{} : v[v.size() / 2];
}

struct Probe
{
    double ms = 0;
    long long hwmKiB = 0;
    int libraries = 0;
};

std::optional<Probe> runOnce(const QString& program, const QProcessEnvironment& env,
                             QByteArray* output = nullptr)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const long long start = monotonicNs();
    p.start(program, {});
    if (!p.waitForFinished(180000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed (exit %d)\n", qPrintable(program), p.exitCode());
        return std::nullopt;
    }
    const QByteArray out = p.readAllStandardOutput();
    if (output)
        *output = out;
    const QList<QByteArray> fields = out.trimmed().split('\n').value(0).split(' ');
    return Probe{(fields.value(0).toLongLong() - start) / 1e6, fields.value(1).toLongLong(),
                 fields.value(2).toInt()};
}

QProcessEnvironment childEnvironment(const char* mode)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_BENCH_CHILD"), QString::fromLatin1(mode));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

bool prepare(const QString& self, bool signIn)
{
    QProcess p;
    p.setProcessEnvironment(childEnvironment(signIn ? "sign-in" : "sign-out"));
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(self, {});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

int parentStartup(const QString& self, bool signedIn, int runs)
{
    const QString floor = QFileInfo(self).dir().filePath(QStringLiteral("bench_floor"));
    if (!prepare(self, signedIn)) {
        std::fprintf(stderr, "could not %s first\n", signedIn ? "sign in" : "sign out");
        return 1;
    }
    const QProcessEnvironment appEnv = childEnvironment(signedIn ? "signed-in" : "signed-out");
    const QProcessEnvironment floorEnv = childEnvironment("floor");
    QList<double> appMs, floorMs, timeRatio, memRatio;
    QList<long long> appMem, floorMem;
    QList<int> appLibs, floorLibs;
    std::printf("%-4s %12s %12s %8s %12s %12s %8s %6s\n", "run", "app ms", "floor ms", "ratio",
                "app KiB", "floor KiB", "ratio", "libs");
    for (int i = 0; i < runs; ++i) {
        // Alternating which goes first spreads a drift of the machine's load over both.
        std::optional<Probe> a, f;
        if (i % 2) {
            f = runOnce(floor, floorEnv);
            a = runOnce(self, appEnv);
        } else {
            a = runOnce(self, appEnv);
            f = runOnce(floor, floorEnv);
        }
        if (!a || !f)
            return 1;
        appMs << a->ms;
        floorMs << f->ms;
        appMem << a->hwmKiB;
        floorMem << f->hwmKiB;
        appLibs << a->libraries;
        floorLibs << f->libraries;
        timeRatio << a->ms / f->ms;
        memRatio << double(a->hwmKiB) / double(f->hwmKiB);
        std::printf("%-4d %12.1f %12.1f %8.2f %12lld %12lld %8.2f %3d/%d\n", i + 1, a->ms, f->ms,
                    timeRatio.last(), a->hwmKiB, f->hwmKiB, memRatio.last(), a->libraries,
                    f->libraries);
        std::fflush(stdout);
    }
    std::printf("\n%s, median of %d paired runs:\n",
                signedIn ? "signed in (shell with Recent)" : "signed out (sign-in screen)", runs);
    std::printf("  first frame: %.1f ms against the floor's %.1f ms; ratio of the pairs %.2f\n",
                median(appMs), median(floorMs), median(timeRatio));
    std::printf("  peak memory: %.1f MiB against the floor's %.1f MiB; ratio of the pairs %.2f\n",
                median(appMem) / 1024.0, median(floorMem) / 1024.0, median(memRatio));
    std::printf("  libraries mapped: %d against %d\n", median(appLibs), median(floorLibs));
    return 0;
}

int parentChat(const QString& self, const QString& full, const QString& empty, int count, int runs)
{
    if (!prepare(self, true)) {
        std::fprintf(stderr, "could not sign in first\n");
        return 1;
    }
    QList<double> fullRss, emptyRss, ratio;
    for (int i = 0; i < runs; ++i) {
        QProcessEnvironment env = childEnvironment("chat");
        QByteArray out;
        double rss[2] = {};
        for (int which = 0; which < 2; ++which) {
            env.insert(QStringLiteral("VELMORA_BENCH_CHAT"), which ? empty : full);
            env.insert(QStringLiteral("VELMORA_BENCH_CHAT_COUNT"),
                       QString::number(which ? 0 : count));
            if (!runOnce(self, env, &out))
                return 1;
            for (const QByteArray& line : out.split('\n')) {
                const QList<QByteArray> f = line.split(' ');
                if (f.value(0) == "rss")
                    rss[which] = f.value(2).toDouble();
                if (f.value(0) == "scroll" && which == 0)
                    std::printf("run %d scroll %s rows: %s frames, median %s ms, p99 %s ms, "
                                "worst %s ms, %s over 16.7 ms\n",
                                i + 1, qPrintable(QString::number(count)), f.value(1).constData(),
                                f.value(2).constData(), f.value(3).constData(),
                                f.value(4).constData(), f.value(5).constData());
                if (f.value(0) == "rss")
                    std::printf("run %d %s chat open: RSS %s KiB (before %s), open %s ms\n", i + 1,
                                which ? "empty" : "full", f.value(2).constData(),
                                f.value(1).constData(), f.value(4).constData());
            }
        }
        fullRss << rss[0];
        emptyRss << rss[1];
        ratio << rss[0] / rss[1];
        std::fflush(stdout);
    }
    std::printf(
        "\nchat of %d messages open: %.1f MiB against an empty chat's %.1f MiB; ratio %.2f\n",
        count, median(fullRss) / 1024.0, median(emptyRss) / 1024.0, median(ratio));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const QByteArray child = qgetenv("VELMORA_BENCH_CHILD");
    if (child == "signed-out" || child == "signed-in")
        return childMeasure(argc, argv, child == "signed-in");
    if (child == "sign-in" || child == "sign-out")
        return childPrepare(argc, argv, child == "sign-in");
    if (child == "chat")
        return childChat(argc, argv);
    if (child == "idle-signed-out" || child == "idle-signed-in")
        return childIdle(argc, argv, child == "idle-signed-in");

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    const QString self = app.applicationFilePath();
    if (mode == QLatin1String("signed-out") || mode == QLatin1String("signed-in"))
        return parentStartup(self, mode == QLatin1String("signed-in"),
                             std::max(1, args.value(2, QStringLiteral("10")).toInt()));
    if (mode == QLatin1String("idle") && (args.value(2) == QLatin1String("signed-out") ||
                                          args.value(2) == QLatin1String("signed-in"))) {
        const bool signedIn = args[2] == QLatin1String("signed-in");
        if (!prepare(self, signedIn))
            return 1;
        QProcess p;
        p.setProcessEnvironment(childEnvironment(signedIn ? "idle-signed-in" : "idle-signed-out"));
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(self, {});
        return p.waitForFinished(60000) && p.exitCode() == 0 ? 0 : 1;
    }
    if (mode == QLatin1String("chat") && args.size() >= 5)
        return parentChat(self, args[2], args[3], args[4].toInt(),
                          std::max(1, args.value(5, QStringLiteral("3")).toInt()));
    std::fprintf(stderr, "usage: bench_firstscreen signed-out|signed-in [RUNS]\n"
                         "       bench_firstscreen idle signed-out|signed-in\n"
                         "       bench_firstscreen chat FULL_TITLE EMPTY_TITLE COUNT [RUNS]\n");
    return 2;
}
