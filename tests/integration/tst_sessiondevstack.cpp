// The session manager against the real devstack: sign-up, password sign-in, restart, refresh
// rotation and sign-out.
#include "backend/backendclient.h"
#include "backend/clock.h"
#include "backend/secretstore.h"
#include "backend/sessionmanager.h"
#include "support/devstackenv.h"
#include "support/runtask.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <coroutine>
#include <vector>

using velmora::testing::run;
using namespace velmora::backend;
using velmora::testing::connectClient;
using velmora::testing::uniqueEmail;

namespace {

// Real time that the test can move forward, so that tokens look close to expiry.
class ShiftedClock final : public Clock
{
public:
    // Read afresh by each nowMs() call, so a test can change it while a client is already using
    // this clock, and the client's next reading shows the jump.
    qint64 shiftMs = 0;
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch() + shiftMs; }
    // Sleeps and ticks are passed on without the shift: moving shiftMs changes what time it seems
    // to be, but does not cut a running wait short.
    QCoro::Task<> sleep(qint64 ms) override { return m_system.sleep(ms); }
    std::unique_ptr<Ticker> startTicker(qint64 periodMs, std::function<void()> onTick) override
    {
        return m_system.startTicker(periodMs, std::move(onTick));
    }

private:
    SystemClock m_system;
};

// One running client with a log of its session events. The store and the clock are only borrowed,
// so tests declare them first and they outlive it. The event handler keeps a pointer to this
// object, so it must stay where it was built. The subscription is declared last and is therefore
// destroyed first, while the log and the client still exist.
struct Client
{
    std::unique_ptr<BackendClient> client;
    QStringList events;
    Subscription subscription;

    Client(const velmora::testing::DevstackEnv& env, SecretStore* store, Clock* clock)
    {
        BackendClient::Options options;
        options.store = store;
        options.clock = clock;
        options.contentVisible = false;
        client = connectClient(env, options);
        subscription = client->sessions().onSessionChange([this](SessionEvent e,
                                                                 const std::optional<Session>& s) {
            // Picked by the event's integer value, so the names must keep the order of
            // SessionEvent and cover each of its values.
            static const char* names[] = {"initial", "signed_in", "refreshed", "signed_out"};
            // With a session the entry reads "signed_in:" plus the address; without one it is the
            // bare name, as in "signed_out". Tests tell an empty start from a restored one by
            // this.
            events.append(QString::fromLatin1(names[int(e)]) + (s ? ":" + s->email : QString()));
        });
    }
    SessionManager& sessions() { return client->sessions(); }
};

} // namespace

class TestSessionDevstack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signUpSignsInAtOnce();
    void signUpRefusals();
    void passwordSignInAndRestart();
    void wrongPassword();
    void refreshRotatesTokens();
    void signOutEndsTheSessionEverywhere();
};

void TestSessionDevstack::signUpSignsInAtOnce()
{
    VELMORA_REQUIRE_DEVSTACK(env);
    // Only the value "0" skips. Without automatic confirmation a sign-up would not give the
    // session that the checks below expect.
    if (env.value("VELMORA_AUTOCONFIRM") == "0")
        QSKIP("This devstack confirms addresses by e-mail.");
    MemorySecretStore store;
    ShiftedClock clock;
    Client c(env, &store, &clock);
    const QString email = uniqueEmail("signup");
    const auto error = run(c.sessions().signUp(email, "a-good-password"));
    QVERIFY2(!error, error ? qPrintable(error->message) : "");
    // The store starts empty, so "initial" carries no address. The whole list is compared: an
    // extra event or another order fails too.
    QTRY_COMPARE(c.events, (QStringList{"initial", "signed_in:" + email}));
    const auto session = run(c.sessions().getSession());
    QVERIFY(session);
    QCOMPARE(session->email, email);
    QVERIFY(!session->userId.isEmpty());

    // The new user's own profile row is readable with the user's token.
    RestQuery query;
    query.select = "id, plan";
    query.eq = {{"id", session->userId}};
    // Asks for one object in place of an array, which is why the answer is read with toObject()
    // below.
    query.singleObject = true;
    const RestResult profile = run(c.client->restRequest("GET", "profiles", query));
    QVERIFY2(profile.ok(), profile.error ? qPrintable(profile.error->message) : "");
    QCOMPARE(profile.data->toObject().value("id").toString(), session->userId);
}

void TestSessionDevstack::signUpRefusals()
{
    VELMORA_REQUIRE_DEVSTACK(env);
    MemorySecretStore store;
    ShiftedClock clock;
    Client c(env, &store, &clock);
    const auto weak = run(c.sessions().signUp(uniqueEmail("weak"), "123"));
    QVERIFY(weak);
    QCOMPARE(weak->code, QString("weak_password"));
    QCOMPARE(weak->status, 422);
    QVERIFY(weak->reasons.contains("length"));
    // A refused sign-up must not leave its verifier behind in the store.
    QVERIFY(!store.value(c.sessions().verifierKey()));

    // The answer for a taken address is checked only where addresses are confirmed automatically;
    // elsewhere the test ends with the weak password.
    if (env.value("VELMORA_AUTOCONFIRM") != "0") {
        const auto taken = run(c.sessions().signUp(env.demoEmail(), "another-password"));
        QVERIFY(taken);
        QCOMPARE(taken->code, QString("user_already_exists"));
        QCOMPARE(taken->message, QString("User already registered"));
    }
}

void TestSessionDevstack::passwordSignInAndRestart()
{
    VELMORA_REQUIRE_DEVSTACK(env);
    MemorySecretStore store; // outlives both clients, as the OS store outlives the program
    ShiftedClock clock;
    QString userId;
    {
        // The inner block destroys this client before the second one starts, so the store is the
        // only way the session can pass between them.
        Client first(env, &store, &clock);
        const auto error =
            run(first.sessions().signInWithPassword(env.demoEmail(), env.demoPassword()));
        QVERIFY2(!error, error ? qPrintable(error->message) : "");
        QTRY_COMPARE(first.events, (QStringList{"initial", "signed_in:" + env.demoEmail()}));
        // Dereferenced without a check: the verified sign-in above guarantees a session here.
        userId = run(first.sessions().getSession())->userId;

        RestQuery query;
        query.select = "id, title, status";
        query.eq = {{"user_id", userId}};
        const RestResult tasks = run(first.client->restRequest("GET", "tasks", query));
        QVERIFY(tasks.ok());
        QVERIFY(!tasks.data->toArray().isEmpty());
    }
    Client second(env, &store, &clock);
    // A restored session is announced as "initial" with the address, not as a new sign-in. Looking
    // for the entry, not the whole list, allows further events after it.
    QTRY_VERIFY(second.events.contains("initial:" + env.demoEmail()));
    QCOMPARE(run(second.sessions().getSession())->userId, userId);
}

void TestSessionDevstack::wrongPassword()
{
    VELMORA_REQUIRE_DEVSTACK(env);
    MemorySecretStore store;
    ShiftedClock clock;
    Client c(env, &store, &clock);
    const auto error = run(c.sessions().signInWithPassword(env.demoEmail(), "not-the-password"));
    QVERIFY(error);
    QCOMPARE(error->status, 400);
    QCOMPARE(error->code, QString("invalid_credentials"));
    QCOMPARE(error->message, QString("Invalid login credentials"));
    // The failed attempt must leave no session at all, not just report an error.
    QVERIFY(!run(c.sessions().getSession()));
}

void TestSessionDevstack::refreshRotatesTokens()
{
    VELMORA_REQUIRE_DEVSTACK(env);
    MemorySecretStore store;
    ShiftedClock clock;
    Client c(env, &store, &clock);
    QVERIFY(!run(c.sessions().signInWithPassword(env.secondEmail(), env.secondPassword())));
    // A copy, so the refresh below cannot change the values it is compared with.
    const Session before = *run(c.sessions().getSession());

    // 80 s before expiry (by our clock): reading the session refreshes it first.
    clock.shiftMs = before.expiresAt * 1000 - QDateTime::currentMSecsSinceEpoch() - 80000;
    // expiresAt counts seconds and the clock milliseconds, hence the factor 1000 above. For a
    // token with 3600 s left the shift is 3600000 - 80000 = 3520000 ms.
    const auto after = run(c.sessions().getSession());
    QVERIFY(after);
    // (Tokens issued within the same second may be equal; the refresh token always changes.)
    QVERIFY(after->refreshToken != before.refreshToken);
    QCOMPARE(after->userId, before.userId);
    QVERIFY(c.events.contains("refreshed:" + env.secondEmail()));

    // The new token works for the user's own rows.
    clock.shiftMs = 0;
    // Had the shift stayed, a new token of equal lifetime would also look about 80 s from expiry.
    RestQuery query;
    query.select = "id";
    query.eq = {{"user_id", after->userId}};
    const RestResult chats = run(c.client->restRequest("GET", "quorvane_chats", query));
    QVERIFY(chats.ok());
    QVERIFY(!chats.data->toArray().isEmpty());
}

void TestSessionDevstack::signOutEndsTheSessionEverywhere()
{
    VELMORA_REQUIRE_DEVSTACK(env);
    MemorySecretStore store;
    ShiftedClock clock;
    Client c(env, &store, &clock);
    QVERIFY(!run(c.sessions().signInWithPassword(env.secondEmail(), env.secondPassword())));
    const QString key = c.sessions().sessionKey();
    // The raw record is taken now because signing out removes it, and the last part of the test
    // needs it again.
    const QString storedBefore = *store.value(key);
    const Session session = *run(c.sessions().getSession());

    const auto error = run(c.sessions().signOut());
    QVERIFY2(!error, error ? qPrintable(error->message) : "");
    QCOMPARE(c.events.last(), QString("signed_out"));
    QVERIFY(!store.value(c.sessions().sessionKey()));

    // Without a session the public key is the bearer: the user's rows are out of reach
    // (refused outright, or hidden by row-level security).
    RestQuery query;
    query.select = "id";
    query.eq = {{"user_id", session.userId}};
    const RestResult chats = run(c.client->restRequest("GET", "quorvane_chats", query));
    // 42501 is PostgreSQL's code for insufficient privilege. If the request succeeds instead, the
    // list must be empty.
    if (chats.error)
        QCOMPARE(chats.error->code, QString("42501"));
    else
        QVERIFY(chats.data->toArray().isEmpty());

    // The old refresh token is dead: a program that restored the old record near expiry is
    // signed out by its refresh.
    c.subscription.unsubscribe();
    // The old client goes before its record is put back, so it cannot touch the shared store while
    // the next one starts. From here on c.sessions() must not be called.
    c.client.reset();
    store.setValue(key, storedBefore);
    // This time the clock stands 5 s past expiry, and it is set before the client is built because
    // the stored session is judged during start-up.
    clock.shiftMs = session.expiresAt * 1000 - QDateTime::currentMSecsSinceEpoch() + 5000;
    Client later(env, &store, &clock);
    // The sign-out is reported before "initial", which then carries no session.
    QTRY_COMPARE(later.events, (QStringList{"signed_out", "initial"}));
    QVERIFY(!store.value(later.sessions().sessionKey()));
}

QTEST_GUILESS_MAIN(TestSessionDevstack)
#include "tst_sessiondevstack.moc"
