#include "backendclient.h"
#include "manualclock.h"
#include "scriptedserver.h"
#include "secretstore.h"
#include "sessionmanager.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTest>
#include <QUrlQuery>

using namespace velmora::backend;
using velmora::testing::Headers;
using velmora::testing::ManualClock;
using velmora::testing::RecordedRequest;
using velmora::testing::ScriptedReply;
using velmora::testing::ScriptedServer;

namespace {

const QString kKey = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJyb2xlIjoiYW5vbiJ9.c2lnbmF0dXJl");

template <typename T> T run(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

QPair<QByteArray, QByteArray> hdr(const QByteArray& name, const QByteArray& value)
{
    return {name, value};
}

struct Event
{
    SessionEvent event;
    QString accessToken; // empty: no session
};

// A session manager (inside its client) against the scripted server, with a manual clock.
struct Fixture
{
    ScriptedServer server;
    ManualClock clock;
    MemorySecretStore store;
    QNetworkAccessManager network;
    std::unique_ptr<BackendClient> client;
    QList<Event> events;
    Subscription subscription;

    QString sessionKey() const { return server.url().authority() + "/session"; }
    QString verifierKey() const { return server.url().authority() + "/code-verifier"; }
    qint64 nowSeconds() const { return clock.nowMs() / 1000; }

    QJsonObject tokenAnswer(const QString& access, const QString& refresh,
                            qint64 expiresIn = 3600) const
    {
        return QJsonObject{{"access_token", access},
                           {"token_type", "bearer"},
                           {"expires_in", double(expiresIn)},
                           {"expires_at", double(nowSeconds() + expiresIn)},
                           {"refresh_token", refresh},
                           {"user", QJsonObject{{"id", "u-1"}, {"email", "a@b.c"}}}};
    }

    void storeSession(const QString& access, const QString& refresh, qint64 secondsLeft)
    {
        QJsonObject s = tokenAnswer(access, refresh);
        s.insert("expires_at", double(nowSeconds() + secondsLeft));
        store.setValue(sessionKey(), QString::fromUtf8(QJsonDocument(s).toJson()));
    }

    std::optional<Session> storedSession() const
    {
        const auto text = store.value(sessionKey());
        if (!text)
            return std::nullopt;
        return Session::fromStored(QJsonDocument::fromJson(text->toUtf8()).object());
    }

    void start(bool visible = false)
    {
        BackendClient::Options options;
        options.network = &network;
        options.clock = &clock;
        options.store = &store;
        options.contentVisible = visible;
        client = BackendClient::create(server.url().toString(), kKey, options);
        subscription = client->sessions().onSessionChange(
            [this](SessionEvent e, const std::optional<Session>& s) {
                events.append({e, s ? s->accessToken : QString()});
            });
    }

    SessionManager& sessions() { return client->sessions(); }

    // Lets queued network work and coroutines settle.
    void settle() { QTest::qWait(20); }
};

} // namespace

class TestSessionManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noSessionUsesPublicKey();
    void passwordSignIn();
    void passwordSignInRefused();
    void tokenAnswerWithoutUser();
    void authErrorMapping_data();
    void authErrorMapping();
};

void TestSessionManager::noSessionUsesPublicKey()
{
    Fixture f;
    f.start();
    QVERIFY(!run(f.sessions().getSession()));
    QTRY_COMPARE(f.events.size(), 1);
    QCOMPARE(f.events[0].event, SessionEvent::Initial);
    QVERIFY(f.events[0].accessToken.isEmpty());
    QVERIFY(f.server.requests().isEmpty());
}

void TestSessionManager::passwordSignIn()
{
    Fixture f;
    f.server.setHandler([&f](const RecordedRequest& r) {
        if (r.path() == "/auth/v1/token")
            return ScriptedReply::json(
                200, QJsonDocument(f.tokenAnswer("access-1", "refresh-1")).toJson());
        return ScriptedReply::json(200, "[]");
    });
    f.start();
    run(f.sessions().waitUntilStarted());

    const auto error = run(f.sessions().signInWithPassword("a@b.c", "pa ss\"word"));
    QVERIFY(!error);
    const auto& request = f.server.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/auth/v1/token?grant_type=password"));
    QCOMPARE(request.body,
             QByteArray("{\"email\":\"a@b.c\",\"password\":\"pa ss\\\"word\",\"gotrue_meta_security\":{}}"));
    QCOMPARE(request.header("apikey"), kKey.toUtf8());
    QCOMPARE(request.header("Authorization"), "Bearer " + kKey.toUtf8());
    QCOMPARE(request.header("X-Supabase-Api-Version"), QByteArray("2024-01-01"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json;charset=UTF-8"));
    QVERIFY(request.header("X-Client-Info").startsWith("velmora-desktop/"));

    QCOMPARE(f.storedSession()->accessToken, QString("access-1"));
    QTRY_COMPARE(f.events.size(), 2);
    QCOMPARE(f.events[1].event, SessionEvent::SignedIn);
    QCOMPARE(f.events[1].accessToken, QString("access-1"));

    // Later requests carry the user's token.
    run(f.client->restRequest("GET", "tasks", {}));
    QCOMPARE(f.server.requests().last().header("Authorization"), QByteArray("Bearer access-1"));
}

void TestSessionManager::passwordSignInRefused()
{
    Fixture f;
    f.server.enqueue(ScriptedReply::json(
        400, R"({"code":"invalid_credentials","message":"Invalid login credentials"})",
        {hdr("X-Supabase-Api-Version", "2024-01-01")}));
    f.start();
    const auto error = run(f.sessions().signInWithPassword("a@b.c", "wrong"));
    QVERIFY(error);
    QCOMPARE(error->message, QString("Invalid login credentials"));
    QCOMPARE(error->code, QString("invalid_credentials"));
    QCOMPARE(error->status, 400);
    QVERIFY(!f.store.value(f.sessionKey()));
}

void TestSessionManager::tokenAnswerWithoutUser()
{
    Fixture f;
    QJsonObject answer = f.tokenAnswer("a", "r");
    answer.remove("user");
    f.server.enqueue(ScriptedReply::json(200, QJsonDocument(answer).toJson()));
    QJsonObject noRefresh = f.tokenAnswer("a", "r");
    noRefresh.remove("refresh_token");
    f.server.enqueue(ScriptedReply::json(200, QJsonDocument(noRefresh).toJson()));
    f.start();
    for (int i = 0; i < 2; ++i) {
        const auto error = run(f.sessions().signInWithPassword("a@b.c", "pw"));
        QVERIFY(error);
        QCOMPARE(error->message, QString("Auth session or user missing"));
    }
    QVERIFY(!f.store.value(f.sessionKey()));
}

void TestSessionManager::authErrorMapping_data()
{
    QTest::addColumn<int>("status"); // 0: connection refused
    QTest::addColumn<QByteArray>("apiVersion");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message"); // null: only check that it is not empty
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("reasons");
    QTest::addColumn<bool>("transient");

    QTest::newRow("new format")
        << 400 << QByteArray("2024-01-01")
        << QByteArray(R"({"code":"email_not_confirmed","message":"Email not confirmed"})")
        << "Email not confirmed"
        << "email_not_confirmed" << QStringList() << false;
    QTest::newRow("initial format")
        << 400 << QByteArray()
        << QByteArray(
               R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login credentials"})")
        << "Invalid login credentials"
        << "invalid_credentials" << QStringList() << false;
    QTest::newRow("later version date counts")
        << 422 << QByteArray("2025-03-01")
        << QByteArray(
               R"({"code":"weak_password","message":"Password should be at least 6 characters.",)"
               R"("weak_password":{"reasons":["length"]}})")
        << "Password should be at least 6 characters."
        << "weak_password" << QStringList{"length"} << false;
    QTest::newRow("oauth style")
        << 400 << QByteArray()
        << QByteArray(R"({"error":"invalid_grant","error_description":"Invalid Refresh Token"})")
        << "Invalid Refresh Token"
        << "" << QStringList() << false;
    QTest::newRow("no text member: whole body")
        << 403 << QByteArray("2024-01-01") << QByteArray(R"({"code":"bad_jwt","status":5})")
        << R"({"code":"bad_jwt","status":5})"
        << "bad_jwt" << QStringList() << false;
    QTest::newRow("not JSON") << 400 << QByteArray() << QByteArray("<html>oops") << QString() << ""
                              << QStringList() << false;
    QTest::newRow("503 is transient") << 503 << QByteArray() << QByteArray(R"({"msg":"x"})")
                                      << QString() << "" << QStringList() << true;
    QTest::newRow("525 is transient")
        << 525 << QByteArray() << QByteArray() << QString() << "" << QStringList() << true;
    QTest::newRow("505 is a refusal")
        << 505 << QByteArray() << QByteArray(R"({"msg":"no"})") << "no"
        << "" << QStringList() << false;
    QTest::newRow("no answer") << 0 << QByteArray() << QByteArray() << QString() << ""
                               << QStringList() << true;
}

void TestSessionManager::authErrorMapping()
{
    QFETCH(int, status);
    QFETCH(QByteArray, apiVersion);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(QString, code);
    QFETCH(QStringList, reasons);
    QFETCH(bool, transient);

    Fixture f;
    ScriptedReply reply = ScriptedReply::empty(status);
    reply.body = body;
    if (!apiVersion.isEmpty())
        reply.headers.append(hdr("X-Supabase-Api-Version", apiVersion));
    f.server.enqueue(reply);
    if (status == 0)
        f.server.stop();
    f.start();
    const auto error = run(f.sessions().signInWithPassword("a@b.c", "pw"));
    QVERIFY(error);
    if (message.isNull())
        QVERIFY(!error->message.isEmpty());
    else
        QCOMPARE(error->message, message);
    QCOMPARE(error->code, code);
    QCOMPARE(error->reasons, reasons);
    QCOMPARE(error->transient, transient);
    QCOMPARE(error->status, status);
}

QTEST_GUILESS_MAIN(TestSessionManager)
#include "tst_sessionmanager.moc"
