// Google sign-in end to end against the devstack: the program opens the authorize address, a
// test plays the browser through the devstack's account page and redirect page, and the
// velmora:// link it ends on reaches the session manager as a deep link.
#include "app/hostbridgeservices.h"
#include "backend/backendclient.h"
#include "backend/secretstore.h"
#include "backend/sessionmanager.h"
#include "shell/hostservices.h"
#include "support/devstackenv.h"
#include "support/runtask.h"
#include "support/testhost.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTest>

using velmora::testing::run;
using namespace velmora::backend;
using velmora::testing::BrowserOutcome;
using velmora::testing::connectClient;
using velmora::testing::playDevstackBrowser;
using velmora::testing::RecordingLauncher;

namespace {

// One run of the program: the real host services (with the test as the browser), its client,
// and what it announced and reported.
struct Program
{
    velmora::testing::LaunchLog launches;
    velmora::shell::HostServices host{QStringList{"velmora"},
                                      std::make_unique<RecordingLauncher>(launches)};
    velmora::HostBridgeServices adapter{host.bridge()};
    std::unique_ptr<BackendClient> client;
    QStringList events;
    QStringList reports;
    Subscription changes;
    Subscription callbacks;

    Program(const velmora::testing::DevstackEnv& env, SecretStore* store)
    {
        BackendClient::Options options;
        options.store = store;
        options.deepLinks = &adapter;
        options.urlOpener = &adapter;
        options.contentVisible = false;
        client = connectClient(env, options);
        changes = client->sessions().onSessionChange(
            [this](SessionEvent e, const std::optional<Session>& s) {
                if (e == SessionEvent::SignedIn)
                    events.append("signed_in:" + (s ? s->email : QString()));
            });
    }
    void watch()
    {
        callbacks = run(client->sessions().watchAuthCallbacksAsync(
            [this](const QString& text) { reports.append(text); }));
    }
    // Starts the sign-in and plays the browser; gives the link the browser ends on.
    QString signInInBrowser(const QString& email, bool allow)
    {
        const qsizetype before = launches.opened().size();
        const auto failure = run(client->sessions().startGoogleSignIn());
        if (failure)
            return QStringLiteral("did not start: ") + *failure;
        if (!QTest::qWaitFor([&] { return launches.opened().size() > before; }))
            return QStringLiteral("the browser was not asked to open anything");
        const BrowserOutcome outcome =
            run(playDevstackBrowser(launches.opened().last(), email, allow));
        return outcome.link.isEmpty() ? outcome.problem : outcome.link;
    }
};

} // namespace

class TestGoogleSignIn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signsInThroughTheBrowser();
    void cancelledInTheBrowser();
    void linkThatStartsTheProgram();
};

void TestGoogleSignIn::signsInThroughTheBrowser()
{
    VELMORA_REQUIRE_DEVSTACK(env);
    MemorySecretStore store;
    Program program(env, &store);
    program.watch();
    const QString link = program.signInInBrowser(env.demoEmail(), true);
    QVERIFY2(link.startsWith("velmora://auth-callback?code="), qPrintable(link));
    QVERIFY(program.launches.opened().first().startsWith(env.backendUrl() + "/auth/v1/authorize?"));

    QVERIFY(program.host.deepLinks().deliver(link));
    QTRY_COMPARE(program.events, QStringList{"signed_in:" + env.demoEmail()});
    QVERIFY(program.reports.isEmpty());
    QVERIFY(!store.value(program.client->sessions().verifierKey())); // used up

    // The same link again: the code is spent and so is the verifier.
    program.host.deepLinks().deliver(link);
    QTRY_COMPARE(program.reports.size(), 1);
    QVERIFY(program.reports.first().startsWith("PKCE code verifier not found in storage."));
}

void TestGoogleSignIn::cancelledInTheBrowser()
{
    VELMORA_REQUIRE_DEVSTACK(env);
    MemorySecretStore store;
    Program program(env, &store);
    program.watch();
    const QString link = program.signInInBrowser(env.demoEmail(), false);
    QVERIFY2(link.startsWith("velmora://auth-callback?"), qPrintable(link));
    program.host.deepLinks().deliver(link);
    QTRY_COMPARE(program.reports, QStringList{"The user cancelled the sign-in"});
    QVERIFY(program.events.isEmpty());
}

void TestGoogleSignIn::linkThatStartsTheProgram()
{
    VELMORA_REQUIRE_DEVSTACK(env);
    MemorySecretStore store; // kept between the two runs, like the OS store
    QString link;
    {
        // The program starts the sign-in and is closed before the browser finishes.
        Program first(env, &store);
        link = first.signInInBrowser(env.secondEmail(), true);
        QVERIFY2(link.startsWith("velmora://auth-callback?code="), qPrintable(link));
    }
    // The browser's link starts the program again; it is announced before anyone listens.
    Program second(env, &store);
    QVERIFY(second.host.deepLinks().intake({"velmora", link}));
    second.watch();
    QTRY_COMPARE(second.events, QStringList{"signed_in:" + env.secondEmail()});
    QVERIFY(second.reports.isEmpty());
}

QTEST_GUILESS_MAIN(TestGoogleSignIn)
#include "tst_googlesignin.moc"
