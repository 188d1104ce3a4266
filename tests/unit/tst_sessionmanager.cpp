#include "backend/asynclatch.h"
#include "backend/backendclient.h"
#include "backend/pkce.h"
#include "backend/secretstore.h"
#include "backend/sessionmanager.h"
#include "shell/deeplinkurl.h"
#include "support/manualclock.h"
#include "support/runtask.h"
#include "support/scriptedserver.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTest>

using velmora::testing::run;
using namespace velmora::backend;
using velmora::testing::ManualClock;
using velmora::testing::RecordedRequest;
using velmora::testing::ScriptedReply;
using velmora::testing::ScriptedServer;

namespace {

const QString kKey = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJyb2xlIjoiYW5vbiJ9.c2lnbmF0dXJl");
const QString kNoVerifier = QStringLiteral(
    "PKCE code verifier not found in storage. This can happen if the auth flow was initiated in "
    "a different browser or device, or if the storage was cleared.");

QPair<QByteArray, QByteArray> hdr(const QByteArray& name, const QByteArray& value)
{
    return {name, value};
}

// A store that can hold its operations back, so that subscribers can be in place before
// start-up reads the stored session.
class TestStore final : public SecretStore
{
public:
    MemorySecretStore memory;

    void pause() { m_gate = std::make_shared<AsyncLatch>(); }
    void resume()
    {
        if (auto gate = std::exchange(m_gate, {}))
            gate->open();
    }
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        co_await waitIfPaused();
        const std::optional<QString> value = memory.value(key);
        co_return value;
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        co_await waitIfPaused();
        memory.setValue(key, value);
    }
    QCoro::Task<> remove(QString key) override
    {
        co_await waitIfPaused();
        co_await memory.remove(key);
    }

private:
    QCoro::Task<> waitIfPaused()
    {
        const std::shared_ptr<AsyncLatch> gate = m_gate;
        if (gate)
            co_await gate->wait();
    }
    std::shared_ptr<AsyncLatch> m_gate;
};

class FakeDeepLinks final : public DeepLinkSource
{
public:
    std::optional<QStringList> current;
    int currentReads = 0;

    QCoro::Task<Subscription>
    subscribeDeepLinks(std::function<void(const QStringList&)> handler) override
    {
        m_handler = handler;
        Subscription subscription([this] { m_handler = nullptr; });
        co_return std::move(subscription);
    }
    QCoro::Task<std::optional<QStringList>> currentDeepLink() override
    {
        ++currentReads;
        const std::optional<QStringList> value = current;
        co_return value;
    }
    std::optional<QString> parseLink(const QString& text) const override
    {
        const auto parsed = velmora::shell::parseAbsoluteUrl(text);
        return parsed ? std::optional(parsed->href) : std::nullopt;
    }
    bool subscribed() const { return bool(m_handler); }
    void deliver(const QStringList& urls)
    {
        if (m_handler)
            m_handler(urls);
    }

private:
    std::function<void(const QStringList&)> m_handler;
};

class FakeOpener final : public UrlOpener
{
public:
    QStringList opened;
    std::optional<QString> failure;

    QCoro::Task<std::optional<QString>> openExternalUrl(QString url) override
    {
        opened.append(url);
        const std::optional<QString> result = failure;
        co_return result;
    }
};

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
    TestStore store;
    FakeDeepLinks links;
    FakeOpener opener;
    QNetworkAccessManager network;
    std::unique_ptr<BackendClient> client;
    QList<Event> events;
    Subscription subscription;
    Subscription callbackWatch;
    QStringList reports;
    int refreshTicks = 0;
    int callbacksHandled = 0;

    QString sessionKey() const { return server.url().authority() + "/session"; }
    QString verifierKey() const { return server.url().authority() + "/code-verifier"; }
    qint64 nowSeconds() const { return clock.nowMs() / 1000; }
    QString redirectUrl() const
    {
        return server.url().toString() + "/auth-callback.html?target=desktop";
    }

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
    ScriptedReply tokenReply(const QString& access, const QString& refresh) const
    {
        return ScriptedReply::json(200, QJsonDocument(tokenAnswer(access, refresh)).toJson());
    }
    static ScriptedReply refusal(int status, const QByteArray& code, const QByteArray& message)
    {
        return ScriptedReply::json(status,
                                   "{\"code\":\"" + code + "\",\"message\":\"" + message + "\"}",
                                   {hdr("X-Supabase-Api-Version", "2024-01-01")});
    }

    void storeSession(const QString& access, const QString& refresh, qint64 secondsLeft)
    {
        QJsonObject s = tokenAnswer(access, refresh);
        s.insert("expires_at", double(nowSeconds() + secondsLeft));
        store.memory.setValue(sessionKey(), QString::fromUtf8(QJsonDocument(s).toJson()));
    }

    std::optional<Session> storedSession() const
    {
        const auto text = store.memory.value(sessionKey());
        if (!text)
            return std::nullopt;
        return Session::fromStored(QJsonDocument::fromJson(text->toUtf8()).object());
    }

    // Creates the client; the subscriber is in place before start-up reads the store.
    void start(bool visible = false)
    {
        BackendClient::Options options;
        options.network = &network;
        options.clock = &clock;
        options.store = &store;
        options.deepLinks = &links;
        options.urlOpener = &opener;
        options.authRedirectUrl = redirectUrl();
        options.contentVisible = visible;
        store.pause();
        client = BackendClient::create(server.url().toString(), kKey, options);
        // Counted from the start: a first tick cannot finish while the store is paused.
        QObject::connect(&client->sessions(), &SessionManager::refreshTickFinished,
                         [this] { ++refreshTicks; });
        QObject::connect(&client->sessions(), &SessionManager::authCallbackHandled,
                         [this] { ++callbacksHandled; });
        subscription = client->sessions().onSessionChange(
            [this](SessionEvent e, const std::optional<Session>& s) {
                events.append({e, s ? s->accessToken : QString()});
            });
        store.resume();
    }

    SessionManager& sessions() { return client->sessions(); }

    QList<RecordedRequest> tokenRequests(const QByteArray& grant) const
    {
        QList<RecordedRequest> out;
        for (const auto& r : server.requestsTo("/auth/v1/token")) {
            if (r.query() == "grant_type=" + grant)
                out.append(r);
        }
        return out;
    }

    void watch()
    {
        callbackWatch = run(sessions().watchAuthCallbacksAsync(
            [this](const QString& text) { reports.append(text); }));
    }

    QString eventsText() const
    {
        static const char* names[] = {"initial", "signed_in", "refreshed", "signed_out"};
        QStringList parts;
        for (const Event& e : events)
            parts.append(QString::fromLatin1(names[int(e.event)]) + ":" +
                         (e.accessToken.isEmpty() ? QStringLiteral("-") : e.accessToken));
        return parts.join(' ');
    }
};

} // namespace

class TestSessionManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pkceValues();
    void noSessionUsesPublicKey();
    void restore_data();
    void restore();
    void expiredAndOffline();
    void firstTickRefreshes();
    void hiddenContentStopsTheTimer();
    void concurrentRequestsShareOneRefresh();
    void refusedRefreshWhileValid();
    void refreshDiscardedWhenSessionReplaced();
    void passwordSignIn();
    void passwordSignInRefused();
    void signInDoesNotWaitForTheStore();
    void tokenAnswerWithoutUser();
    void authErrorMapping_data();
    void authErrorMapping();
    void signUp_data();
    void signUp();
    void signOut_data();
    void signOut();
    void signOutExpiredWithoutAnswer();
    void googleSignInStart();
    void googleSignInCannotStart();
    void callbacks_data();
    void callbacks();
    void callbackExchangeFails();
    void codeAfterSignOut();
    void startingLinkTakenOnce();
};

void TestSessionManager::pkceValues()
{
    // RFC 7636, appendix B.
    QCOMPARE(codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
             QString("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    const QString a = makeCodeVerifier();
    const QString b = makeCodeVerifier();
    QVERIFY(QRegularExpression("^[0-9a-f]{112}$").match(a).hasMatch());
    QVERIFY(a != b);
    QCOMPARE(codeChallenge(a).size(), 43);
}

void TestSessionManager::noSessionUsesPublicKey()
{
    Fixture f;
    f.start();
    QVERIFY(!run(f.sessions().getSession()));
    QCOMPARE(f.eventsText(), QString("initial:-"));
    QVERIFY(f.server.requests().isEmpty());
}

void TestSessionManager::restore_data()
{
    QTest::addColumn<QString>("stored");    // "none", "unusable", or seconds left
    QTest::addColumn<int>("refreshStatus"); // answer to a refresh
    QTest::addColumn<QString>("events");
    QTest::addColumn<int>("refreshRequests");
    QTest::addColumn<bool>("keptStored");

    QTest::newRow("nothing stored") << "none" << 200 << "initial:-" << 0 << false;
    QTest::newRow("unusable record") << "unusable" << 200 << "signed_out:- initial:-" << 0 << false;
    QTest::newRow("100 s left: restored as is")
        << "100" << 200 << "signed_in:old initial:old" << 0 << true;
    QTest::newRow("60 s left: refreshed before anyone hears")
        << "60" << 200 << "refreshed:new initial:new" << 1 << true;
    QTest::newRow("expired, refresh refused")
        << "-10" << 400 << "signed_out:- initial:-" << 1 << false;
}

void TestSessionManager::restore()
{
    QFETCH(QString, stored);
    QFETCH(int, refreshStatus);
    QFETCH(QString, events);
    QFETCH(int, refreshRequests);
    QFETCH(bool, keptStored);

    Fixture f;
    f.server.setHandler([&f, refreshStatus](const RecordedRequest&) {
        return refreshStatus == 200
                   ? f.tokenReply("new", "refresh-2")
                   : Fixture::refusal(refreshStatus, "refresh_token_not_found",
                                      "Invalid Refresh Token: Refresh Token Not Found");
    });
    f.store.memory.setValue(f.verifierKey(), "pending-verifier");
    if (stored == "unusable")
        f.store.memory.setValue(f.sessionKey(), R"({"access_token":"old","expires_at":1})");
    else if (stored != "none")
        f.storeSession("old", "refresh-1", stored.toInt());
    f.start();
    QTRY_COMPARE(f.eventsText(), events);
    QCOMPARE(f.tokenRequests("refresh_token").size(), refreshRequests);
    QCOMPARE(bool(f.store.memory.value(f.sessionKey())), keptStored);
    if (refreshRequests > 0)
        QCOMPARE(f.tokenRequests("refresh_token").first().body,
                 QByteArray(R"({"refresh_token":"refresh-1"})"));
    if (!keptStored && stored != "none")
        QVERIFY(!f.store.memory.value(f.verifierKey()));
}

void TestSessionManager::expiredAndOffline()
{
    Fixture f;
    bool offline = true;
    f.server.setHandler([&](const RecordedRequest&) {
        return offline ? ScriptedReply::text(503, "unavailable") : f.tokenReply("new", "r-2");
    });
    f.storeSession("old", "r-1", -10);
    f.clock.setAutoAdvance(true);
    f.start();
    QTRY_COMPARE(f.eventsText(), QString("initial:-"));
    // Repeated after 200 ms, doubling, while the wait ends within 30 s of the first attempt.
    QCOMPARE(f.clock.sleeps(), (QList<qint64>{200, 400, 800, 1600, 3200, 6400, 12800}));
    QCOMPARE(f.tokenRequests("refresh_token").size(), 8);
    QCOMPARE(f.storedSession()->accessToken, QString("old"));
    // Within the cooldown the failure is given again without a request.
    QVERIFY(!run(f.sessions().getSession()));
    QCOMPARE(f.tokenRequests("refresh_token").size(), 8);

    // The network is back; a tick after the cooldown brings the session back.
    f.clock.setAutoAdvance(false);
    offline = false;
    QCOMPARE(f.refreshTicks, 0);
    f.sessions().setContentVisible(true);
    QTRY_COMPARE(f.refreshTicks, 1);
    QCOMPARE(f.tokenRequests("refresh_token").size(), 8);
    f.clock.advance(30000);
    QTRY_COMPARE(f.refreshTicks, 2);
    QCOMPARE(f.tokenRequests("refresh_token").size(), 8);
    f.clock.advance(30000);
    QTRY_COMPARE(f.refreshTicks, 3);
    QCOMPARE(f.eventsText(), QString("initial:- refreshed:new"));
    QCOMPARE(f.tokenRequests("refresh_token").size(), 9);
}

void TestSessionManager::firstTickRefreshes()
{
    Fixture f;
    f.server.setHandler([&f](const RecordedRequest&) { return f.tokenReply("new", "r-2"); });
    f.storeSession("old", "r-1", 100);
    f.start(/*visible=*/true);
    // floor(100000 / 30000) = 3: the immediate first tick refreshes.
    QTRY_COMPARE(f.tokenRequests("refresh_token").size(), 1);
    QTRY_VERIFY(f.eventsText().contains("refreshed:new"));
    QVERIFY(f.eventsText().startsWith("signed_in:old"));

    // 121 s left: ticks wait until the remaining whole ticks fall to 3.
    Fixture g;
    g.server.setHandler([&g](const RecordedRequest&) { return g.tokenReply("new", "r-2"); });
    g.storeSession("old", "r-1", 121);
    g.start(/*visible=*/true);
    QTRY_COMPARE(g.refreshTicks, 1);
    QCOMPARE(g.tokenRequests("refresh_token").size(), 0);
    g.clock.advance(30000);
    QTRY_COMPARE(g.refreshTicks, 2);
    QCOMPARE(g.tokenRequests("refresh_token").size(), 1);
}

void TestSessionManager::hiddenContentStopsTheTimer()
{
    Fixture f;
    f.server.setHandler([&f](const RecordedRequest&) { return f.tokenReply("new", "r-2"); });
    f.storeSession("old", "r-1", 3600);
    f.start(/*visible=*/true);
    QTRY_COMPARE(f.eventsText(), QString("signed_in:old initial:old"));
    QCOMPARE(f.clock.runningTickers(), 1);

    QTRY_COMPARE(f.refreshTicks, 1);
    f.sessions().setContentVisible(false);
    QCOMPARE(f.clock.runningTickers(), 0);
    f.clock.advance(3500 * 1000); // 100 s left, but no tick runs while hidden

    // Shown again: the stored session is read again and the timer ticks at once; that tick is
    // the only one since hiding, and the only one to refresh.
    f.sessions().setContentVisible(true);
    QCOMPARE(f.clock.runningTickers(), 1);
    QTRY_COMPARE(f.refreshTicks, 2);
    QCOMPARE(f.tokenRequests("refresh_token").size(), 1);
    QTRY_COMPARE(f.eventsText(), QString("signed_in:old initial:old signed_in:old refreshed:new"));
}

void TestSessionManager::concurrentRequestsShareOneRefresh()
{
    Fixture f;
    f.server.setHandler([](const RecordedRequest& r) {
        return r.path() == "/auth/v1/token" ? ScriptedReply::hold()
                                            : ScriptedReply::json(200, "[]");
    });
    f.storeSession("old", "r-1", 200);
    f.start();
    QTRY_COMPARE(f.eventsText(), QString("signed_in:old initial:old"));
    f.clock.advance(150 * 1000); // 50 s left

    QCoro::Task<RestResult> first = f.client->restRequest("GET", "tasks", {});
    QCoro::Task<RestResult> second = f.client->restRequest("GET", "quorvane_chats", {});
    QTRY_COMPARE(f.server.heldCount(), 1);
    f.server.respondHeld(f.tokenReply("new", "r-2"));
    QVERIFY(run(std::move(first)).ok());
    QVERIFY(run(std::move(second)).ok());

    QCOMPARE(f.tokenRequests("refresh_token").size(), 1);
    const auto reads =
        f.server.requestsTo("/rest/v1/tasks") + f.server.requestsTo("/quorvane_chats");
    QCOMPARE(reads.size(), 2);
    for (const auto& r : reads)
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer new"));
}

void TestSessionManager::refusedRefreshWhileValid()
{
    Fixture f;
    f.server.setHandler([](const RecordedRequest&) {
        return Fixture::refusal(400, "refresh_token_already_used",
                                "Invalid Refresh Token: Already Used");
    });
    f.storeSession("old", "r-1", 60);
    f.start();
    // Refused while the access token still holds: the user stays signed in.
    QTRY_COMPARE(f.eventsText(), QString("initial:old"));
    QCOMPARE(f.tokenRequests("refresh_token").size(), 1);
    QCOMPARE(run(f.sessions().getSession())->accessToken, QString("old"));
    QCOMPARE(f.tokenRequests("refresh_token").size(), 1); // the cooldown answers

    // After the cooldown, with the token expired, the refusal ends the session.
    f.clock.advance(61 * 1000);
    QVERIFY(!run(f.sessions().getSession()));
    QCOMPARE(f.tokenRequests("refresh_token").size(), 2);
    QCOMPARE(f.eventsText(), QString("initial:old signed_out:-"));
    QVERIFY(!f.store.memory.value(f.sessionKey()));
}

void TestSessionManager::refreshDiscardedWhenSessionReplaced()
{
    Fixture f;
    f.server.setHandler([&f](const RecordedRequest& r) {
        if (r.query() == "grant_type=refresh_token")
            return ScriptedReply::hold();
        return f.tokenReply("signed-in", "r-9");
    });
    f.storeSession("old", "r-1", 3600);
    f.start();
    QTRY_COMPARE(f.eventsText(), QString("signed_in:old initial:old"));
    f.clock.advance(3550 * 1000);

    QCoro::Task<std::optional<Session>> reading = f.sessions().getSession();
    QTRY_COMPARE(f.server.heldCount(), 1);
    QVERIFY(!run(f.sessions().signInWithPassword("a@b.c", "pw")));
    f.server.respondHeld(f.tokenReply("from-refresh", "r-2"));
    run(std::move(reading));

    QCOMPARE(f.storedSession()->accessToken, QString("signed-in"));
    QCOMPARE(f.eventsText(), QString("signed_in:old initial:old signed_in:signed-in"));
}

void TestSessionManager::passwordSignIn()
{
    Fixture f;
    f.server.setHandler([&f](const RecordedRequest& r) {
        if (r.path() == "/auth/v1/token")
            return f.tokenReply("access-1", "refresh-1");
        return ScriptedReply::json(200, "[]");
    });
    f.start();
    run(f.sessions().waitUntilStarted());

    const auto error = run(f.sessions().signInWithPassword("a@b.c", "pa ss\"word"));
    QVERIFY(!error);
    const auto& request = f.server.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/auth/v1/token?grant_type=password"));
    QCOMPARE(request.body, QByteArray("{\"email\":\"a@b.c\",\"password\":\"pa ss\\\"word\","
                                      "\"gotrue_meta_security\":{}}"));
    QCOMPARE(request.header("apikey"), kKey.toUtf8());
    QCOMPARE(request.header("Authorization"), "Bearer " + kKey.toUtf8());
    QCOMPARE(request.header("X-Supabase-Api-Version"), QByteArray("2024-01-01"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json;charset=UTF-8"));
    QVERIFY(request.header("X-Client-Info").startsWith("velmora-desktop/"));

    QCOMPARE(f.storedSession()->accessToken, QString("access-1"));
    QCOMPARE(f.eventsText(), QString("initial:- signed_in:access-1"));

    // Later requests carry the user's token.
    run(f.client->restRequest("GET", "tasks", {}));
    QCOMPARE(f.server.requests().last().header("Authorization"), QByteArray("Bearer access-1"));
}

void TestSessionManager::signInDoesNotWaitForTheStore()
{
    Fixture f;
    f.server.setHandler([&f](const RecordedRequest& r) {
        if (r.path() == "/auth/v1/token")
            return f.tokenReply("access-1", "refresh-1");
        return ScriptedReply::json(200, "[]");
    });
    f.start();
    run(f.sessions().waitUntilStarted());

    // The store holds every operation back, as one does behind a prompt nobody answers.
    f.store.pause();
    bool finished = false;
    std::optional<AuthError> error;
    auto signIn = [&]() -> QCoro::Task<> {
        error = co_await f.sessions().signInWithPassword("a@b.c", "pw");
        finished = true;
    };
    QCoro::Task<> running = signIn();
    QVERIFY2(QTest::qWaitFor([&] { return finished; }, 10000), "sign-in waited for the store");
    QVERIFY(!error);
    QCOMPARE(f.eventsText(), QString("initial:- signed_in:access-1"));
    QVERIFY(!f.storedSession());

    f.store.resume();
    QCOMPARE(f.storedSession()->accessToken, QString("access-1"));
}

void TestSessionManager::passwordSignInRefused()
{
    Fixture f;
    f.server.enqueue(Fixture::refusal(400, "invalid_credentials", "Invalid login credentials"));
    f.start();
    const auto error = run(f.sessions().signInWithPassword("a@b.c", "wrong"));
    QVERIFY(error);
    QCOMPARE(error->message, QString("Invalid login credentials"));
    QCOMPARE(error->code, QString("invalid_credentials"));
    QCOMPARE(error->status, 400);
    QVERIFY(!f.store.memory.value(f.sessionKey()));
    QCOMPARE(f.eventsText(), QString("initial:-"));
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
    QVERIFY(!f.store.memory.value(f.sessionKey()));
}

void TestSessionManager::authErrorMapping_data()
{
    QTest::addColumn<int>("status"); // 0: connection refused
    QTest::addColumn<QByteArray>("apiVersion");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message"); // null: only check that there is one
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("reasons");
    QTest::addColumn<bool>("transient");

    QTest::newRow("new format")
        << 400 << QByteArray("2024-01-01")
        << QByteArray("{\"code\":\"email_not_confirmed\",\"message\":\"Email not confirmed\"}")
        << "Email not confirmed"
        << "email_not_confirmed" << QStringList() << false;
    QTest::newRow("initial format")
        << 400 << QByteArray()
        << QByteArray("{\"code\":400,\"error_code\":\"invalid_credentials\","
                      "\"msg\":\"Invalid login credentials\"}")
        << "Invalid login credentials"
        << "invalid_credentials" << QStringList() << false;
    QTest::newRow("later version date, weak password")
        << 422 << QByteArray("2025-03-01")
        << QByteArray("{\"code\":\"weak_password\",\"message\":\"Password should be at least 6 "
                      "characters.\",\"weak_password\":{\"reasons\":[\"length\"]}}")
        << "Password should be at least 6 characters."
        << "weak_password" << QStringList{"length"} << false;
    QTest::newRow("oauth style")
        << 400 << QByteArray()
        << QByteArray("{\"error\":\"invalid_grant\",\"error_description\":\"Invalid Refresh "
                      "Token\"}")
        << "Invalid Refresh Token"
        << "" << QStringList() << false;
    QTest::newRow("no text member: whole body")
        << 403 << QByteArray("2024-01-01") << QByteArray("{\"code\":\"bad_jwt\",\"status\":5}")
        << "{\"code\":\"bad_jwt\",\"status\":5}"
        << "bad_jwt" << QStringList() << false;
    QTest::newRow("not JSON") << 400 << QByteArray() << QByteArray("<html>oops") << QString() << ""
                              << QStringList() << false;
    QTest::newRow("503 is transient") << 503 << QByteArray() << QByteArray("{\"msg\":\"x\"}")
                                      << QString() << "" << QStringList() << true;
    QTest::newRow("525 is transient")
        << 525 << QByteArray() << QByteArray() << QString() << "" << QStringList() << true;
    QTest::newRow("505 is a refusal")
        << 505 << QByteArray() << QByteArray("{\"msg\":\"no\"}") << "no"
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

void TestSessionManager::signUp_data()
{
    QTest::addColumn<QString>("answer"); // "session", "user", "weak"
    QTest::addColumn<QString>("events");
    QTest::addColumn<bool>("verifierKept");

    QTest::newRow("confirmed at once: signed in") << "session"
                                                  << "initial:- signed_in:up" << true;
    QTest::newRow("address to confirm: nothing changes") << "user"
                                                         << "initial:-" << true;
    QTest::newRow("refused") << "weak"
                             << "initial:-" << false;
}

void TestSessionManager::signUp()
{
    QFETCH(QString, answer);
    QFETCH(QString, events);
    QFETCH(bool, verifierKept);

    Fixture f;
    if (answer == "session")
        f.server.enqueue(f.tokenReply("up", "r-up"));
    else if (answer == "user")
        f.server.enqueue(ScriptedReply::json(
            200, "{\"id\":\"u-2\",\"email\":\"n@b.c\",\"confirmation_sent_at\":\"2024-01-01\"}"));
    else
        f.server.enqueue(ScriptedReply::json(
            422,
            "{\"code\":\"weak_password\",\"message\":\"Password should be at least 6 "
            "characters.\",\"weak_password\":{\"reasons\":[\"length\"]}}",
            {hdr("X-Supabase-Api-Version", "2024-01-01")}));
    f.start();
    const auto error = run(f.sessions().signUp("n@b.c", "secret"));
    QCOMPARE(bool(error), answer == "weak");
    if (error)
        QCOMPARE(error->reasons, QStringList{"length"});
    QCOMPARE(f.eventsText(), events);
    QCOMPARE(bool(f.store.memory.value(f.verifierKey())), verifierKept);

    const auto& request = f.server.requests().first();
    QCOMPARE(request.target, QByteArray("/auth/v1/signup"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    QCOMPARE(body.keys().size(), 6);
    QVERIFY(request.body.startsWith("{\"email\":\"n@b.c\",\"password\":\"secret\",\"data\":{},"
                                    "\"gotrue_meta_security\":{},\"code_challenge\":\""));
    QVERIFY(request.body.endsWith("\",\"code_challenge_method\":\"s256\"}"));
    if (verifierKept)
        QCOMPARE(body.value("code_challenge").toString(),
                 codeChallenge(*f.store.memory.value(f.verifierKey())));
}

void TestSessionManager::signOut_data()
{
    QTest::addColumn<int>("status"); // 0: no answer
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<bool>("failure");

    QTest::newRow("204") << 204 << QByteArray() << false;
    QTest::newRow("401 counts as done") << 401 << QByteArray("no_authorization") << false;
    QTest::newRow("403 counts as done") << 403 << QByteArray("bad_jwt") << false;
    QTest::newRow("404 counts as done") << 404 << QByteArray("not_found") << false;
    QTest::newRow("session_not_found") << 400 << QByteArray("session_not_found") << false;
    QTest::newRow("other refusal") << 429 << QByteArray("over_request_rate_limit") << true;
    QTest::newRow("server error") << 500 << QByteArray("unexpected_failure") << true;
    QTest::newRow("offline") << 0 << QByteArray() << true;
}

void TestSessionManager::signOut()
{
    QFETCH(int, status);
    QFETCH(QByteArray, code);
    QFETCH(bool, failure);

    Fixture f;
    if (status == 204)
        f.server.enqueue(ScriptedReply::empty(204));
    else if (status > 0)
        f.server.enqueue(Fixture::refusal(status, code, "refused"));
    f.storeSession("access-1", "r-1", 3600);
    f.store.memory.setValue(f.verifierKey(), "v");
    f.start();
    QTRY_COMPARE(f.eventsText(), QString("signed_in:access-1 initial:access-1"));
    if (status == 0)
        f.server.stop();

    const auto error = run(f.sessions().signOut());
    QCOMPARE(bool(error), failure);
    // Whatever the server said, the user is signed out here.
    QCOMPARE(f.eventsText(), QString("signed_in:access-1 initial:access-1 signed_out:-"));
    QVERIFY(!f.store.memory.value(f.sessionKey()));
    QVERIFY(!f.store.memory.value(f.verifierKey()));
    if (status > 0) {
        const auto& request = f.server.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/auth/v1/logout?scope=global"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer access-1"));
        QCOMPARE(request.header("apikey"), kKey.toUtf8());
        QVERIFY(request.body.isEmpty());
    }
}

void TestSessionManager::signOutExpiredWithoutAnswer()
{
    Fixture f;
    f.server.setHandler([](const RecordedRequest&) { return ScriptedReply::text(503, "down"); });
    f.storeSession("old", "r-1", -5);
    f.clock.setAutoAdvance(true);
    f.start();
    QTRY_COMPARE(f.eventsText(), QString("initial:-"));
    const auto error = run(f.sessions().signOut());
    QVERIFY(error);
    QVERIFY(error->transient);
    QVERIFY(f.server.requestsTo("/logout").isEmpty());
    QVERIFY(!f.store.memory.value(f.sessionKey()));
    QCOMPARE(f.eventsText(), QString("initial:- signed_out:-"));
}

void TestSessionManager::googleSignInStart()
{
    Fixture f;
    f.start();
    QVERIFY(!run(f.sessions().startGoogleSignIn()));
    QCOMPARE(f.opener.opened.size(), 1);
    const QString verifier = *f.store.memory.value(f.verifierKey());
    QCOMPARE(verifier.size(), 112);
    const QString port = QString::number(f.server.url().port());
    QCOMPARE(f.opener.opened.first(),
             "http://127.0.0.1:" + port +
                 "/auth/v1/authorize?provider=google&redirect_to=http%3A%2F%2F127.0.0.1%3A" + port +
                 "%2Fauth-callback.html%3Ftarget%3Ddesktop&code_challenge=" +
                 codeChallenge(verifier) + "&code_challenge_method=s256&skip_http_redirect=true");

    // Each start makes a new verifier.
    QVERIFY(!run(f.sessions().startGoogleSignIn()));
    QVERIFY(*f.store.memory.value(f.verifierKey()) != verifier);
}

void TestSessionManager::googleSignInCannotStart()
{
    Fixture f;
    f.opener.failure = QStringLiteral("No browser");
    f.start();
    QCOMPARE(run(f.sessions().startGoogleSignIn()), QString("Couldn't start Google sign-in."));
}

void TestSessionManager::callbacks_data()
{
    QTest::addColumn<QStringList>("delivery");
    QTest::addColumn<QString>("report");  // null: none
    QTest::addColumn<QByteArray>("code"); // the code exchanged; empty: no exchange

    QTest::newRow("match is second")
        << QStringList{"https://example.com/?code=no", "velmora://auth-callback?code=abc"}
        << QString() << QByteArray("abc");
    QTest::newRow("encoded code") << QStringList{"velmora://auth-callback?x=1&code=a%2Bb+c"}
                                  << QString() << QByteArray("a+b c");
    QTest::newRow("description over error")
        << QStringList{"velmora://auth-callback?error=access_denied&error_description=The+user%"
                       "20cancelled"}
        << "The user cancelled" << QByteArray();
    QTest::newRow("empty description: error")
        << QStringList{"velmora://auth-callback?error=server_error&error_description="}
        << "server_error" << QByteArray();
    QTest::newRow("no code") << QStringList{"velmora://auth-callback?state=1"}
                             << "Google sign-in didn't return a valid code. Please try again."
                             << QByteArray();
    QTest::newRow("code only in the fragment")
        << QStringList{"velmora://auth-callback#code=abc"}
        << "Google sign-in didn't return a valid code. Please try again." << QByteArray();
    QTest::newRow("scheme case matters")
        << QStringList{"VELMORA://auth-callback?code=abc"} << QString() << QByteArray();
    QTest::newRow("no callback link")
        << QStringList{"velmora://other?code=abc"} << QString() << QByteArray();
    QTest::newRow("port out of range does not parse")
        << QStringList{"velmora://auth-callback:99999?code=abc"} << QString() << QByteArray();
    QTest::newRow("forbidden host character does not parse")
        << QStringList{"velmora://auth-callback[?code=abc"} << QString() << QByteArray();
    // What the URL standard accepts and strict QUrl does not.
    QTest::newRow("bar in the error")
        << QStringList{"velmora://auth-callback?error=a|b"} << "a|b" << QByteArray();
    QTest::newRow("braces and caret in the description")
        << QStringList{"velmora://auth-callback?error=x&error_description={a}^b"} << "{a}^b"
        << QByteArray();
    QTest::newRow("stray percent stays")
        << QStringList{"velmora://auth-callback?error=100%zz"} << "100%zz" << QByteArray();
    QTest::newRow("blank in the code")
        << QStringList{"velmora://auth-callback?code=a b"} << QString() << QByteArray("a b");
    QTest::newRow("malformed UTF-8 becomes U+FFFD")
        << QStringList{"velmora://auth-callback?error=%C3%28"} << QString::fromUtf8("\xef\xbf\xbd(")
        << QByteArray();
}

void TestSessionManager::callbacks()
{
    QFETCH(QStringList, delivery);
    QFETCH(QString, report);
    QFETCH(QByteArray, code);

    Fixture f;
    f.server.setHandler([&f](const RecordedRequest&) { return f.tokenReply("google", "r-g"); });
    f.store.memory.setValue(f.verifierKey(), "the-verifier");
    f.start();
    f.watch();
    QVERIFY(f.links.subscribed());
    f.links.deliver(delivery);
    if (!code.isEmpty()) {
        QTRY_COMPARE(f.eventsText(), QString("initial:- signed_in:google"));
        const auto exchanges = f.tokenRequests("pkce");
        QCOMPARE(exchanges.size(), 1);
        QCOMPARE(exchanges.first().body,
                 "{\"auth_code\":\"" + code + "\",\"code_verifier\":\"the-verifier\"}");
        QVERIFY(!f.store.memory.value(f.verifierKey()));
    } else {
        QTRY_COMPARE(f.callbacksHandled, 1);
        QVERIFY(f.tokenRequests("pkce").isEmpty());
    }
    QCOMPARE(f.reports, report.isNull() ? QStringList() : QStringList{report});
}

void TestSessionManager::callbackExchangeFails()
{
    Fixture f;
    f.server.enqueue(Fixture::refusal(404, "flow_state_not_found",
                                      "invalid flow state, no valid flow state found"));
    f.store.memory.setValue(f.verifierKey(), "the-verifier");
    f.start();
    f.watch();
    f.links.deliver({"velmora://auth-callback?code=old"});
    QTRY_COMPARE(f.reports, QStringList{"invalid flow state, no valid flow state found"});
    QVERIFY(!f.store.memory.value(f.verifierKey()));
    QCOMPARE(f.eventsText(), QString("initial:-"));
}

void TestSessionManager::codeAfterSignOut()
{
    Fixture f;
    f.server.setHandler([](const RecordedRequest&) { return ScriptedReply::empty(204); });
    f.storeSession("access-1", "r-1", 3600);
    f.start();
    QVERIFY(!run(f.sessions().startGoogleSignIn()));
    QVERIFY(!run(f.sessions().signOut()));
    f.watch();
    f.links.deliver({"velmora://auth-callback?code=late"});
    QTRY_COMPARE(f.reports, QStringList{kNoVerifier});
    QVERIFY(f.tokenRequests("pkce").isEmpty());
}

void TestSessionManager::startingLinkTakenOnce()
{
    Fixture f;
    f.server.setHandler([&f](const RecordedRequest&) { return f.tokenReply("google", "r-g"); });
    f.store.memory.setValue(f.verifierKey(), "the-verifier");
    f.links.current = QStringList{"velmora://auth-callback?code=at-start"};
    f.start();
    f.watch();
    QTRY_COMPARE(f.eventsText(), QString("initial:- signed_in:google"));
    QCOMPARE(f.tokenRequests("pkce").size(), 1);

    QTRY_COMPARE(f.callbacksHandled, 1);

    // Watching again does not take the same link a second time: the watch is in place once
    // watch() returns, and it did not read the starting link again.
    f.watch();
    QCOMPARE(f.links.currentReads, 1);
    QCOMPARE(f.callbacksHandled, 1);
    QCOMPARE(f.tokenRequests("pkce").size(), 1);
    QVERIFY(f.reports.isEmpty());
}

QTEST_GUILESS_MAIN(TestSessionManager)
#include "tst_sessionmanager.moc"
