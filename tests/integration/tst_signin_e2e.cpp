// The main path end to end, as a user meets it: the program's own start-up, window, root view,
// session manager and OS secret store (a password-unlocked keyring under scripts/test), against
// the devstack of the CTest fixture. One process takes credentials typed into the window to the
// signed-in shell within a bound; a second process comes up signed in. Each step is this
// executable started again as a child, so that each is a separate run of the program.
#include "app/application.h"
#include "appconfig.h"
#include "backend/keychainstore.h"
#include "support/devstackenv.h"
#include "ui/root/usersession.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <qt6keychain/keychain.h>

using namespace velmora;

namespace {

const char kStepVariable[] = "VELMORA_E2E_STEP";
// From the click on "Sign In" to the signed-in shell; the devstack answers in milliseconds.
constexpr int kSignedInBoundMs = 10000;
// For the window to show the sign-in screen or the restored session after start.
constexpr int kStartBoundMs = 20000;
// For the OS store to hold the session after sign-in.
constexpr int kStoredBoundMs = 10000;
// For one whole child process.
constexpr int kChildBoundMs = 90000;
const QString kFallbackLine = QStringLiteral("No secret store answered");

// ---- the child: one run of the program, driven through its window --------------------------

struct Driver
{
    QQuickView& view;
    testing::DevstackEnv env;
    QString failure;
    QStringList notes;

    QQuickItem* root() const { return view.rootObject(); }
    QObject* controller() const
    {
        return root() ? root()->property("controller").value<QObject*>() : nullptr;
    }
    QQuickItem* find(const char* name) const
    {
        return root() ? root()->findChild<QQuickItem*>(QLatin1String(name)) : nullptr;
    }
    bool loading() const { return !controller() || controller()->property("loading").toBool(); }
    // The view the root shows in place of the sign-in screen (what its loaders hold).
    QQuickItem* shown() const
    {
        if (!root())
            return nullptr;
        const QList<QQuickItem*> items = root()->findChildren<QQuickItem*>();
        for (QQuickItem* item : items) {
            if (!item->inherits("QQuickLoader"))
                continue;
            auto* view = item->property("item").value<QQuickItem*>();
            if (view && view->isVisible() && view->width() > 0 && view->height() > 0)
                return view;
        }
        return nullptr;
    }
    // Signed in as the root knows it, with the sign-in screen gone and a view in its place.
    // Nothing of the shell's own make-up is assumed.
    bool signedIn() const
    {
        return !loading() && controller()->property("signedIn").toBool() && !find("signInScreen") &&
               shown();
    }
    QString signedInEmail() const
    {
        return controller()->property("session").value<ui::UserSession>().email;
    }
    bool signInShown() const { return !loading() && find("signInScreen") && !signedIn(); }

    bool fail(const QString& why)
    {
        failure = why;
        return false;
    }

    void clickOn(QQuickItem* item)
    {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
    }

    bool typeInto(const char* name, const QString& text)
    {
        QQuickItem* field = find(name);
        QQuickItem* input = field ? field->property("input").value<QQuickItem*>() : nullptr;
        if (!input)
            return fail(QStringLiteral("no field %1").arg(QLatin1String(name)));
        clickOn(input);
        for (const QChar c : text)
            QTest::keyClick(&view, c.toLatin1());
        if (!QTest::qWaitFor([&] { return field->property("text").toString() == text; }, 2000))
            return fail(QStringLiteral("typing into %1 did not reach it").arg(QLatin1String(name)));
        return true;
    }

    bool sessionInOsStore() const
    {
        QSettings markers(
            backend::KeychainSecretStore::defaultOptions(QString::fromUtf8(velmora::config::kAppId))
                .markerFile,
            QSettings::IniFormat);
        markers.beginGroup(QStringLiteral("entries"));
        const QStringList keys = markers.childKeys();
        for (const QString& key : keys) {
            const QString name = QString::fromUtf8(QByteArray::fromHex(key.toLatin1()));
            if (name.endsWith(QStringLiteral("/session")) &&
                markers.value(key).toString().startsWith(QStringLiteral("stored")))
                return true;
        }
        return false;
    }

    bool signIn()
    {
        if (!QTest::qWaitFor([&] { return signInShown() || signedIn(); }, kStartBoundMs))
            return fail(QStringLiteral("neither the sign-in screen nor the shell showed"));
        if (signedIn())
            return fail(QStringLiteral("a fresh home started signed in"));

        // At the smallest window the whole sign-in card shows, nothing to scroll.
        view.resize(view.minimumSize());
        if (!QTest::qWaitFor([&] { return root()->size() == QSizeF(view.minimumSize()); }, 5000))
            return fail(QStringLiteral("the window did not take its minimum size"));
        QQuickItem* card = find("authCard");
        QQuickItem* scroller = find("authScroller");
        if (!card || !scroller)
            return fail(QStringLiteral("no sign-in card"));
        if (scroller->property("interactive").toBool() || card->y() < 0 ||
            card->y() + card->height() > root()->height())
            return fail(QStringLiteral("the sign-in card does not fit the minimum window"));

        if (!typeInto("emailRow", env.demoEmail()) || !typeInto("passwordRow", env.demoPassword()))
            return false;
        QQuickItem* submit = find("submitButton");
        if (!submit)
            return fail(QStringLiteral("no submit button"));
        QElapsedTimer clock;
        clock.start();
        clickOn(submit);
        if (!QTest::qWaitFor([&] { return signedIn(); }, kSignedInBoundMs))
            return fail(
                QStringLiteral("not signed in %1 ms after pressing Sign In").arg(kSignedInBoundMs));
        notes << QStringLiteral("signed in after %1 ms").arg(clock.elapsed());
        if (signedInEmail() != env.demoEmail())
            return fail(QStringLiteral("signed in as someone else"));
        if (!QTest::qWaitFor([&] { return sessionInOsStore(); }, kStoredBoundMs))
            return fail(QStringLiteral("the OS store did not finish keeping the session"));
        notes << QStringLiteral("stored after %1 ms").arg(clock.elapsed());
        return true;
    }

    bool restore()
    {
        if (!QTest::qWaitFor([&] { return signInShown() || signedIn(); }, kStartBoundMs))
            return fail(QStringLiteral("neither the sign-in screen nor the shell showed"));
        if (!signedIn())
            return fail(QStringLiteral("the restarted program was not signed in"));
        if (signedInEmail() != env.demoEmail())
            return fail(QStringLiteral("restored as someone else"));
        return true;
    }
};

int runChild(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QByteArray step = qgetenv(kStepVariable);
    QString problem;
    const std::optional<testing::DevstackEnv> env = testing::DevstackEnv::load(&problem);
    if (!env) {
        std::fprintf(stdout, "E2E-FAIL: %s\n", qUtf8Printable(problem));
        return 2;
    }
    StartupHooks hooks;
    hooks.backendUrl = env->backendUrl();
    hooks.backendPublicKey = env->anonKey();
    bool ok = false;
    QString failure = QStringLiteral("the window never drew a frame");
    QStringList notes;
    hooks.onFirstFrame = [&](QQuickView& view) {
        // Driven from the event loop, not from inside the frame signal.
        QTimer::singleShot(0, &view, [&] {
            Driver driver{view, *env, {}, {}};
            ok = step == "signin" ? driver.signIn() : driver.restore();
            failure = driver.failure;
            notes = driver.notes;
            view.close();
        });
    };
    const int status = runApplication(app, {QCoreApplication::applicationFilePath()}, hooks);
    for (const QString& note : std::as_const(notes))
        std::fprintf(stdout, "E2E-NOTE: %s\n", qUtf8Printable(note));
    if (!ok || status != 0) {
        std::fprintf(stdout, "E2E-FAIL: %s (exit status %d)\n", qUtf8Printable(failure), status);
        return 1;
    }
    std::fprintf(stdout, "E2E-OK\n");
    return 0;
}

// ---- the test: runs the steps as separate processes ----------------------------------------

struct StepResult
{
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

class TestSignInEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typedCredentialsReachTheShellAndSurviveARestart();
    void cleanup();

private:
    StepResult runStep(const QByteArray& step);

    QTemporaryDir m_home;
    QString m_sessionKey;
};

StepResult TestSignInEndToEnd::runStep(const QByteArray& step)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kStepVariable), QString::fromLatin1(step));
    // The program's own files (marker file, data folder, hand-over socket) in a home of this test.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       m_home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("run")));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    StepResult result;
    result.finished = child.waitForFinished(kChildBoundMs);
    if (!result.finished) {
        child.kill();
        child.waitForFinished(5000);
    }
    result.exitCode = child.exitCode();
    result.out = QString::fromUtf8(child.readAllStandardOutput());
    result.err = QString::fromUtf8(child.readAllStandardError());
    qInfo().noquote() << "step" << step << ":" << result.out.trimmed();
    return result;
}

void TestSignInEndToEnd::typedCredentialsReachTheShellAndSurviveARestart()
{
    VELMORA_REQUIRE_DEVSTACK(env);
    QVERIFY(m_home.isValid());
    QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("run"))));
    QFile::setPermissions(m_home.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QUrl base(env.backendUrl());
    m_sessionKey = base.authority(QUrl::FullyEncoded) + base.path() + QStringLiteral("/session");

    for (const QByteArray& step : {QByteArray("signin"), QByteArray("restore")}) {
        const StepResult result = runStep(step);
        QVERIFY2(result.finished, qPrintable(QStringLiteral("step %1 did not end within %2 ms")
                                                 .arg(QString::fromLatin1(step))
                                                 .arg(kChildBoundMs)));
        QVERIFY2(
            result.exitCode == 0 && result.out.contains(QStringLiteral("E2E-OK")),
            qPrintable(QString::fromLatin1(step) + QStringLiteral(": ") + result.out + result.err));
        // The OS store kept the session: it never fell back to memory.
        QVERIFY2(!result.err.contains(kFallbackLine), qPrintable(result.err));
        QVERIFY(!result.out.contains(env.demoPassword()) &&
                !result.err.contains(env.demoPassword()));
    }
}

void TestSignInEndToEnd::cleanup()
{
    // The program's entry in the OS store (on a desktop: the user's keyring) goes again.
    if (m_sessionKey.isEmpty())
        return;
    QKeychain::DeletePasswordJob job(
        backend::KeychainSecretStore::defaultOptions(QString::fromUtf8(velmora::config::kAppId))
            .service);
    job.setAutoDelete(false);
    job.setKey(m_sessionKey);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kStepVariable))
        return runChild(argc, argv);
    QGuiApplication app(argc, argv);
    TestSignInEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signin_e2e.moc"
