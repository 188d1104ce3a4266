// The session manager on the real host services (bridge, URL opener, deep links) through its
// adapter, with a launcher in place of the system browser.
#include "app/hostbridgeservices.h"
#include "backend/backendclient.h"
#include "backend/secretstore.h"
#include "backend/sessionmanager.h"
#include "shell/hostservices.h"
#include "support/manualclock.h"
#include "support/runtask.h"
#include "support/scriptedserver.h"
#include "support/testhost.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTest>

using velmora::testing::run;
using namespace velmora::backend;
using velmora::testing::LaunchLog;
using velmora::testing::ManualClock;
using velmora::testing::RecordedRequest;
using velmora::testing::RecordingLauncher;
using velmora::testing::ScriptedReply;
using velmora::testing::ScriptedServer;

namespace {

struct Fixture
{
    LaunchLog launches;
    velmora::shell::HostServices host{QStringList{"velmora"},
                                      std::make_unique<RecordingLauncher>(launches)};
    velmora::HostBridgeServices adapter{host.bridge()};
    ScriptedServer server;
    ManualClock clock;
    MemorySecretStore store;
    QNetworkAccessManager network;
    std::unique_ptr<BackendClient> client;
    QStringList reports;
    QStringList signedIn;
    Subscription changes;

    void start()
    {
        BackendClient::Options options;
        options.network = &network;
        options.clock = &clock;
        options.store = &store;
        options.urlOpener = &adapter;
        options.deepLinks = &adapter;
        options.contentVisible = false;
        client = BackendClient::create(server.url().toString(), "anon.key.value", options);
        changes = client->sessions().onSessionChange(
            [this](SessionEvent e, const std::optional<Session>& s) {
                if (e == SessionEvent::SignedIn && s)
                    signedIn.append(s->accessToken);
            });
    }
    QString verifierKey() const { return server.url().authority() + "/code-verifier"; }
    ScriptedReply tokenReply(const QString& access) const
    {
        const QJsonObject answer{{"access_token", access},
                                 {"token_type", "bearer"},
                                 {"expires_in", 3600},
                                 {"refresh_token", "r"},
                                 {"user", QJsonObject{{"id", "u-1"}, {"email", "a@b.c"}}}};
        return ScriptedReply::json(200, QJsonDocument(answer).toJson());
    }
};

} // namespace

class TestSessionHostBridge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void googleSignInOpensTheBrowser();
    void linkWhileRunning();
    void linkThatStartedTheProgram();
    void handleEndsTheWatch();
};

void TestSessionHostBridge::googleSignInOpensTheBrowser()
{
    Fixture f;
    f.start();
    QVERIFY(!run(f.client->sessions().startGoogleSignIn()));
    QTRY_COMPARE(f.launches.opened().size(), 1);
    QVERIFY(f.launches.opened().first().startsWith(
        f.server.url().toString() + "/auth/v1/authorize?provider=google&redirect_to="));
}

void TestSessionHostBridge::linkWhileRunning()
{
    Fixture f;
    f.server.setHandler([&f](const RecordedRequest&) { return f.tokenReply("from-link"); });
    f.store.setValue(f.verifierKey(), "v");
    f.start();
    // Delivered links reach only a made subscription: wait for it.
    Subscription watch = run(f.client->sessions().watchAuthCallbacksAsync(
        [&f](const QString& text) { f.reports.append(text); }));

    QVERIFY(f.host.deepLinks().deliver(
        "velmora://auth-callback?error=access_denied&error_description=Nope"));
    QTRY_COMPARE(f.reports, QStringList{"Nope"});
    // The intake and the session manager read links by the same standard: characters strict
    // QUrl refuses still carry their error.
    QVERIFY(f.host.deepLinks().deliver("velmora://auth-callback?error=a|b%zz"));
    QTRY_COMPARE(f.reports, (QStringList{"Nope", "a|b%zz"}));
    QVERIFY(f.host.deepLinks().deliver("velmora://auth-callback?code=c2"));
    QTRY_COMPARE(f.signedIn, QStringList{"from-link"});
    QCOMPARE(f.server.requests().first().body,
             QByteArray("{\"auth_code\":\"c2\",\"code_verifier\":\"v\"}"));
}

void TestSessionHostBridge::linkThatStartedTheProgram()
{
    Fixture f;
    f.server.setHandler([&f](const RecordedRequest&) { return f.tokenReply("from-start"); });
    f.store.setValue(f.verifierKey(), "v");
    QVERIFY(f.host.deepLinks().intake({"velmora", "velmora://auth-callback?code=c1"}));
    f.start();
    Subscription watch = f.client->sessions().watchAuthCallbacks(
        [&f](const QString& text) { f.reports.append(text); });
    QTRY_COMPARE(f.signedIn, QStringList{"from-start"});
    QCOMPARE(f.server.requests().size(), 1);
    QVERIFY(f.reports.isEmpty());
}

void TestSessionHostBridge::handleEndsTheWatch()
{
    Fixture f;
    f.start();
    Subscription watch = f.client->sessions().watchAuthCallbacks(
        [&f](const QString& text) { f.reports.append(text); });
    watch.unsubscribe(); // also when the subscription was still being made
    // A watch made after it: once that one has a link, the ended one would have had it too.
    QStringList later;
    Subscription other = f.client->sessions().watchAuthCallbacks(
        [&later](const QString& text) { later.append(text); });
    QTRY_VERIFY(f.host.deepLinks().deliver("velmora://auth-callback?error=late") &&
                !later.isEmpty());
    QVERIFY(f.reports.isEmpty());
}

QTEST_GUILESS_MAIN(TestSessionHostBridge)
#include "tst_sessionhostbridge.moc"
