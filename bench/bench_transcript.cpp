// The chat transcript with a long chat: time from the messages arriving to the first frame at
// the bottom, memory against an empty chat, frame times while scrolling from top to bottom, and
// a single reply of 200 KB. Run under Xvfb or with QT_QPA_PLATFORM=offscreen:
//   bench_transcript [messages (10000)] [px scrolled per frame (60)] [long message length (none)]
// VELMORA_BENCH_PASSES: scroll passes (2); VELMORA_BENCH_CONTROL=s: seconds of fixed arithmetic
// timed like frames, to show how often the machine alone makes one slow;
// VELMORA_BENCH_VERBOSE[=ms]: the frames over 16 ms (or ms) of CPU, what each stage of them cost
// and the rows they built.
#include "shell/assetimageprovider.h"
#include "shell/assetstore.h"
#include "shell/resourcenetwork.h"
#include "ui/conversation/messagelistmodel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSet>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <numeric>

using velmora::backend::ChatMessage;
using velmora::ui::MessageListModel;

namespace {

long rssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const auto lines = QString::fromLatin1(status.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("VmRSS:")))
            return line.section(QLatin1Char(' '), 1, -1, QString::SectionSkipEmpty)
                .section(' ', 0, 0)
                .toLong();
    }
    return -1;
}

// `longLength`: one message in a hundred is a text of that many characters, in lines of a few
// hundred.
QList<ChatMessage> makeChat(int count, int longLength)
{
    QList<ChatMessage> rows;
    rows.reserve(count);
    const QString word = QStringLiteral("lorem ipsum dolor sit amet consectetur ");
    for (int i = 0; i < count; ++i) {
        QString text;
        if (longLength > 0 && i % 100 == 50) {
            for (int line = 0; text.size() < longLength; ++line)
                text += word.repeated(8 + line % 5) + QLatin1Char('\n');
            text.truncate(longLength);
            rows.append({QStringLiteral("assistant"), text});
            continue;
        }
        switch (i % 5) {
        case 0:
            text = QStringLiteral("Short question %1?").arg(i);
            break;
        case 1:
            text = word.repeated(6 + i % 7);
            break;
        case 2:
            text = QStringLiteral("Line one\nLine two\n\n  indented %1\nlast").arg(i);
            break;
        case 3:
            text = word.repeated(25);
            break;
        default:
            text = QStringLiteral("ok %1").arg(i);
            break;
        }
        rows.append({i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"), text});
    }
    return rows;
}

// Waits for the next frame and returns how long it took from now.
qint64 nextFrameMs(QQuickView& view)
{
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    view.update();
    loop.exec();
    return timer.elapsed();
}

// The rows of the list that exist now, by index.
QSet<int> builtRows(QQuickItem* list)
{
    QSet<int> rows;
    auto* content = list->property("contentItem").value<QQuickItem*>();
    for (QQuickItem* item : content->childItems()) {
        const QVariant index = item->property("index");
        if (index.isValid())
            rows.insert(index.toInt());
    }
    return rows;
}

} // namespace

qint64 threadCpuUs();

// The UI thread's CPU time spent in each stage of one frame.
struct FramePhases
{
    enum Phase { Moved, Animated, Polished, Synced, Rendered, Swapped, Done, Count };
    qint64 begin = 0;
    qint64 at[Count] = {};
    void start(qint64 cpu)
    {
        begin = cpu;
        std::fill(std::begin(at), std::end(at), -1);
    }
    void mark(Phase phase) { at[phase] = threadCpuUs(); }
    void watch(QQuickWindow& window)
    {
        const auto direct = Qt::DirectConnection;
        QObject::connect(
            &window, &QQuickWindow::afterAnimating, &window, [this] { mark(Animated); }, direct);
        QObject::connect(
            &window, &QQuickWindow::beforeSynchronizing, &window, [this] { mark(Polished); },
            direct);
        QObject::connect(
            &window, &QQuickWindow::afterSynchronizing, &window, [this] { mark(Synced); }, direct);
        QObject::connect(
            &window, &QQuickWindow::afterRendering, &window, [this] { mark(Rendered); }, direct);
        QObject::connect(
            &window, &QQuickWindow::frameSwapped, &window, [this] { mark(Swapped); }, direct);
    }
    QString describe() const
    {
        static const char* names[Count] = {
            "scroll", "events+animations", "polish", "sync", "render", "swap", "after"};
        QStringList parts;
        qint64 last = begin;
        for (int p = 0; p < Count; ++p) {
            if (at[p] < 0)
                continue;
            parts.append(QStringLiteral("%1 %2")
                             .arg(QLatin1String(names[p]))
                             .arg((at[p] - last) / 1000.0, 0, 'f', 1));
            last = at[p];
        }
        return parts.join(QStringLiteral(", "));
    }
};

// CPU time of this thread: what a frame costs whatever else the machine is doing.
qint64 threadCpuUs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Frame times, sorted.
struct FrameStats
{
    QList<qint64> us;
    void add(qint64 t) { us.append(t); }
    void finish() { std::sort(us.begin(), us.end()); }
    double meanMs() const
    {
        return us.isEmpty() ? 0 : std::accumulate(us.begin(), us.end(), 0.0) / us.size() / 1000.0;
    }
    double ms(double quantile) const
    {
        return us.isEmpty()
                   ? 0
                   : us.at(std::min<qsizetype>(us.size() - 1, qsizetype(us.size() * quantile))) /
                         1000.0;
    }
    qsizetype over(qint64 limitUs) const
    {
        return std::count_if(us.begin(), us.end(), [limitUs](qint64 t) { return t > limitUs; });
    }
};

// The machine's own share of slow frames: fixed arithmetic in chunks of about a millisecond for
// `seconds` of this thread's CPU, timed like a frame. A chunk charged far more than the others
// was slowed by the machine: nothing in it waits, allocates or calls the system.
struct Control
{
    FrameStats cpu;
};

Control runControl(int seconds)
{
    volatile quint64 sink = 0;
    auto work = [&sink](qint64 iterations) {
        quint64 acc = 0;
        for (qint64 i = 0; i < iterations; ++i)
            acc += (quint64(i) * quint64(i)) ^ (acc >> 3);
        sink = sink + acc;
    };
    qint64 iterations = 100000;
    const qint64 before = threadCpuUs();
    work(iterations);
    iterations =
        std::max<qint64>(1, iterations * 1000 / std::max<qint64>(1, threadCpuUs() - before));
    Control control;
    const qint64 end = threadCpuUs() + qint64(seconds) * 1000000;
    while (threadCpuUs() < end) {
        const qint64 cpu = threadCpuUs();
        work(iterations);
        control.cpu.add(threadCpuUs() - cpu);
    }
    control.cpu.finish();
    return control;
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int messageCount = args.size() > 1 ? std::clamp(args.at(1).toInt(), 10, 100000) : 10000;
    const qreal stepPx = args.size() > 2 ? std::clamp(args.at(2).toDouble(), 1.0, 2000.0) : 60.0;
    const int longLength = args.size() > 3 ? std::clamp(args.at(3).toInt(), 0, 1000000) : 0;
    const auto& store = velmora::shell::AssetStore::embedded();
    for (const QByteArray& key : store.keys()) {
        if (key.startsWith("/fonts/") && (key.endsWith(".ttf") || key.endsWith(".otf"))) {
            if (const auto bytes = store.read(key))
                QFontDatabase::addApplicationFontFromData(*bytes);
        }
    }
    velmora::shell::ResourceNetworkFactory network(store);

    MessageListModel model;
    QQuickView view;
    view.engine()->setNetworkAccessManagerFactory(&network);
    view.engine()->addImageProvider(QString::fromLatin1(velmora::shell::kAssetImageProvider),
                                    new velmora::shell::AssetImageProvider(store));
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.rootContext()->setContextProperty(QStringLiteral("benchModel"), &model);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(540, 518);
    QQmlComponent component(view.engine());
    component.setData(R"(
        import QtQuick
        import Velmora
        Rectangle {
            color: Theme.bg
            property bool showing: false
            property Item transcript: loader.item
            Loader {
                id: loader
                anchors.fill: parent
                active: parent.showing
                sourceComponent: Transcript { messages: benchModel }
            }
        })",
                      QUrl());
    QObject* rootObject = component.create(view.rootContext());
    if (!rootObject) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    auto* root = qobject_cast<QQuickItem*>(rootObject);
    root->setParentItem(view.contentItem());
    root->setSize(QSizeF(540, 518));
    view.show();
    nextFrameMs(view);

    // An empty chat shown.
    root->setProperty("showing", true);
    for (int i = 0; i < 5; ++i)
        nextFrameMs(view);
    const long emptyRss = rssKb();
    root->setProperty("showing", false);
    nextFrameMs(view);

    // The answer of list_messages; the transcript takes the loading line's place.
    const QList<ChatMessage> rows = makeChat(messageCount, longLength);
    QElapsedTimer timer;
    timer.start();
    model.replace(rows);
    root->setProperty("showing", true);
    nextFrameMs(view);
    const qint64 firstFrame = timer.elapsed();
    auto* transcript = root->property("transcript").value<QQuickItem*>();
    const bool atEnd = transcript->property("atYEnd").toBool();
    for (int i = 0; i < 5; ++i)
        nextFrameMs(view);
    const long fullRss = rssKb();

    // Scrolling from top to bottom, a fixed step per frame, in passes over a transcript built
    // anew: a frame slow in one pass only was slowed by the machine, not by its own work (this
    // machine's virtual CPUs are taken away now and then for ~20 ms, and the thread's CPU clock
    // goes on meanwhile: a loop of pure arithmetic shows the same spikes).
    const bool verbose = qEnvironmentVariableIsSet("VELMORA_BENCH_VERBOSE");
    // Verbose lines for the frames over this much CPU (VELMORA_BENCH_VERBOSE=ms, 16 by default).
    const qint64 slowUs =
        qint64(1000 * std::max(1, qEnvironmentVariableIntValue("VELMORA_BENCH_VERBOSE") > 0
                                      ? qEnvironmentVariableIntValue("VELMORA_BENCH_VERBOSE")
                                      : 16));
    const int passCount =
        qEnvironmentVariableIsSet("VELMORA_BENCH_PASSES")
            ? std::clamp(qEnvironmentVariableIntValue("VELMORA_BENCH_PASSES"), 1, 5)
            : 2;
    // Verbose: the CPU time at each stage of a frame, and the rows each frame builds.
    FramePhases phases;
    if (verbose)
        phases.watch(view);
    struct Pass
    {
        FrameStats wall;
        FrameStats cpu;
        QList<qint64> cpuByStep;
        bool reachedEnd = false;
    };
    QList<Pass> passes;
    for (int p = 0; p < passCount; ++p) {
        if (p > 0) {
            root->setProperty("showing", false);
            nextFrameMs(view);
            root->setProperty("showing", true);
            for (int i = 0; i < 5; ++i)
                nextFrameMs(view);
            transcript = root->property("transcript").value<QQuickItem*>();
        }
        QMetaObject::invokeMethod(transcript, "positionViewAtBeginning");
        nextFrameMs(view);
        Pass pass;
        QElapsedTimer frame;
        QSet<int> builtBefore = builtRows(transcript);
        QAbstractItemModel* rowModel = transcript->property("model").value<QAbstractItemModel*>();
        const int maxSteps = 200 * messageCount; // rows far taller than the step still end
        for (int step = 0; step < maxSteps && !transcript->property("atYEnd").toBool(); ++step) {
            // As a scroll bar or a flick does, never past the end.
            const qreal end = transcript->property("originY").toReal() +
                              transcript->property("contentHeight").toReal() - transcript->height();
            const qreal y = std::min(transcript->property("contentY").toReal() + stepPx, end);
            frame.start();
            const qint64 cpu = threadCpuUs();
            phases.start(cpu);
            transcript->setProperty("contentY", y);
            phases.mark(FramePhases::Moved);
            QEventLoop loop;
            QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
            view.update();
            loop.exec();
            phases.mark(FramePhases::Done);
            const qint64 cpuUs = threadCpuUs() - cpu;
            pass.wall.add(frame.nsecsElapsed() / 1000);
            pass.cpu.add(cpuUs);
            pass.cpuByStep.append(cpuUs);
            if (!verbose)
                continue;
            const QSet<int> built = builtRows(transcript);
            if (cpuUs > slowUs) {
                // The clock perf can stamp its samples with (perf record -k CLOCK_MONOTONIC).
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::fprintf(
                    stderr, "pass %d frame %d at y %.0f: %.1f ms CPU (%s), ended at %lld.%06ld s\n",
                    p + 1, step, y, cpuUs / 1000.0, qPrintable(phases.describe()),
                    static_cast<long long>(now.tv_sec), now.tv_nsec / 1000);
                const auto roles = rowModel->roleNames();
                for (int index : built - builtBefore) {
                    const QModelIndex at = rowModel->index(index, 0);
                    std::fprintf(stderr, "  row %d built: %lld characters%s\n", index,
                                 static_cast<long long>(
                                     rowModel->data(at, roles.key("content")).toString().size()),
                                 rowModel->data(at, roles.key("pieced")).toBool() ? ", a piece"
                                                                                  : "");
                }
            }
            builtBefore = built;
        }
        pass.reachedEnd = transcript->property("atYEnd").toBool();
        pass.wall.finish();
        pass.cpu.finish();
        passes.append(pass);
    }
    // Frames over 16 ms of CPU in every pass, give or take two frames (the rows that the list
    // builds ahead, between frames, are not always done in the same frame).
    qsizetype slowEveryPass = 0;
    const QList<qint64>& first = passes.first().cpuByStep;
    for (qsizetype step = 0; step < first.size(); ++step) {
        if (first.at(step) <= 16000)
            continue;
        bool everyPass = true;
        for (qsizetype p = 1; p < passes.size() && everyPass; ++p) {
            const QList<qint64>& other = passes.at(p).cpuByStep;
            bool near = false;
            for (qsizetype s = std::max<qsizetype>(0, step - 2);
                 s <= std::min(other.size() - 1, step + 2); ++s)
                near = near || other.at(s) > 16000;
            everyPass = near;
        }
        slowEveryPass += everyPass;
    }

    // One reply of 200 KB: every frame from the append until the view rests at its end.
    QString big;
    while (big.size() < 200 * 1024)
        big += QStringLiteral("A long reply line with words that wrap across the bubble. ");
    FrameStats bigFrames;
    FrameStats bigCpu;
    QElapsedTimer frame;
    if (qEnvironmentVariableIsSet("VELMORA_BENCH_VERBOSE")) {
        const int rowCount = transcript->property("count").toInt();
        QQuickItem* last = nullptr;
        QMetaObject::invokeMethod(transcript, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, last),
                                  Q_ARG(int, rowCount - 1));
        std::fprintf(stderr,
                     "before the reply: contentY %.0f originY %.0f contentHeight %.0f, last row "
                     "%s at y %.0f\n",
                     transcript->property("contentY").toReal(),
                     transcript->property("originY").toReal(),
                     transcript->property("contentHeight").toReal(), last ? "built" : "not built",
                     last ? last->y() : 0.0);
    }
    timer.restart();
    model.append({QStringLiteral("assistant"), big});
    for (int i = 0; i < 600; ++i) {
        frame.start();
        const qint64 cpu = threadCpuUs();
        nextFrameMs(view);
        bigFrames.add(frame.nsecsElapsed() / 1000);
        bigCpu.add(threadCpuUs() - cpu);
        if (qEnvironmentVariableIsSet("VELMORA_BENCH_VERBOSE")) {
            const int rowCount = transcript->property("count").toInt();
            int built = 0;
            for (int r = std::max(0, rowCount - 100); r < rowCount; ++r) {
                QQuickItem* row = nullptr;
                QMetaObject::invokeMethod(transcript, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row),
                                          Q_ARG(int, r));
                built += row != nullptr;
            }
            std::fprintf(stderr,
                         "200 KB reply frame %d: %.1f ms CPU, at y %.0f of %.0f, %d of the last "
                         "100 rows built\n",
                         i, (threadCpuUs() - cpu) / 1000.0,
                         transcript->property("contentY").toReal(),
                         transcript->property("contentHeight").toReal(), built);
        }
        if (!transcript->property("scrolling").toBool() &&
            transcript->property("atYEnd").toBool() && i > 2)
            break;
    }
    const qint64 bigReply = timer.elapsed();
    bigFrames.finish();
    bigCpu.finish();

    // After the rest, so that it runs on the machine as the frames did.
    const int controlSeconds =
        std::clamp(qEnvironmentVariableIntValue("VELMORA_BENCH_CONTROL"), 0, 600);
    const Control control = runControl(controlSeconds);

    QTextStream out(stdout);
    out << messageCount << " messages: answer -> first frame " << firstFrame
        << " ms (at bottom: " << (atEnd ? "yes" : "no") << ")\n";
    out << "resident memory: empty chat " << emptyRss / 1024 << " MB, " << messageCount
        << " messages " << fullRss / 1024 << " MB (x"
        << QString::number(double(fullRss) / emptyRss, 'f', 2) << ")\n";
    for (qsizetype p = 0; p < passes.size(); ++p) {
        const Pass& pass = passes.at(p);
        out << "scroll top to bottom (" << stepPx << " px a frame), pass " << p + 1 << ": "
            << pass.wall.us.size() << " frames" << (pass.reachedEnd ? "" : " (end not reached)")
            << ", median " << pass.wall.ms(0.5) << " ms, p99 " << pass.wall.ms(0.99)
            << " ms, worst " << pass.wall.ms(1) << " ms, over 16 ms: " << pass.wall.over(16000)
            << "\n";
        out << "  the same frames in CPU time of the UI thread: mean " << pass.cpu.meanMs()
            << " ms, median " << pass.cpu.ms(0.5) << " ms, p99 " << pass.cpu.ms(0.99)
            << " ms, worst " << pass.cpu.ms(1) << " ms, over 16 ms: " << pass.cpu.over(16000)
            << "\n";
    }
    if (passes.size() > 1)
        out << "frames over 16 ms of CPU in every pass: " << slowEveryPass << "\n";
    if (controlSeconds > 0) {
        out << "control, fixed arithmetic for " << controlSeconds
            << " s of CPU: " << control.cpu.us.size() << " chunks, median " << control.cpu.ms(0.5)
            << " ms, worst " << control.cpu.ms(1) << " ms, over 16 ms: " << control.cpu.over(16000)
            << "\n";
    }
    out << "200 KB reply: append -> at rest at the end " << bigReply << " ms over "
        << bigFrames.us.size() << " frames, longest frame " << bigFrames.ms(1) << " ms (CPU "
        << bigCpu.ms(1) << " ms)\n";
    return 0;
}
