// The refresher on its own: one refresh at a time, and no second try with a token that just
// failed, with time driven by a manual clock and the Auth service played by a scripted server.
#include "backend/authapi.h"
#include "backend/backendrequest.h"
#include "backend/secretstore.h"
#include "backend/sessionrefresher.h"
#include "backend/sessionstore.h"
#include "support/manualclock.h"
#include "support/scriptedserver.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTest>

using namespace velmora::backend;
using velmora::testing::ManualClock;
using velmora::testing::ScriptedReply;
using velmora::testing::ScriptedServer;

namespace {

// Blocks the test in a local event loop until the task finishes, so timers and network replies on
// this thread still get handled meanwhile. It takes an rvalue, so a task held in a variable has to
// be moved in.
template <typename T> T run(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

// Only the refresh token varies between answers, so a test can tell from a session's refreshToken
// which answer it came from.
QByteArray tokenAnswer(const QString& refreshToken)
{
    const QJsonObject answer{{"access_token", "new-access"},
                             {"refresh_token", refreshToken},
                             {"token_type", "bearer"},
                             {"expires_in", 3600},
                             {"user", QJsonObject{{"id", "u-1"}, {"email", "a@b.c"}}}};
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// Members are destroyed in reverse order, so the refresher goes before the store, auth and sender
// it was built on, and those go before the network, clock and server. Keep new members in
// dependency order.
struct Fixture
{
    ScriptedServer server;
    ManualClock clock;
    QNetworkAccessManager network;
    MemorySecretStore secrets;
    std::unique_ptr<RequestSender> sender;
    std::unique_ptr<AuthApi> auth;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<SessionRefresher> refresher;
    QList<SessionEvent> events;

    Fixture()
    {
        clock.setAutoAdvance(true);
        RequestSender::Setup setup;
        setup.network = &network;
        setup.clock = &clock;
        setup.base = server.url();
        setup.publicKey = QStringLiteral("anon.key.value");
        sender = std::make_unique<RequestSender>(setup);
        auth = std::make_unique<AuthApi>(*sender);
        store = std::make_unique<SessionStore>(secrets, QStringLiteral("project"));
        // The callback captures this, so a fixture must stay at one address for as long as its
        // refresher lives.
        refresher = std::make_unique<SessionRefresher>(
            *auth, *store, clock,
            [this](SessionEvent event, const std::optional<Session>&) { events.append(event); });
    }

    // A stored session whose access token has `msLeft` to go.
    void storeSession(const QString& refreshToken, qint64 msLeft)
    {
        // expires_at is in whole seconds and the division drops the rest: with the clock at
        // 1'700'000'000'000, msLeft 600'000 gives 1'700'000'600. A negative msLeft gives a session
        // that has already expired.
        const QJsonObject record{{"access_token", "old-access"},
                                 {"refresh_token", refreshToken},
                                 {"expires_at", double((clock.nowMs() + msLeft) / 1000)},
                                 {"user", QJsonObject{{"id", "u-1"}}}};
        // Writes the record straight into the secret store under the key the SessionStore uses, so
        // no refresh or event is involved in the setup.
        secrets.setValue(store->sessionKey(),
                         QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    }
};

} // namespace

class TestSessionRefresher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void singleFlight();
    void cooldown_data();
    void cooldown();
    void currentRefreshesOnlyNearExpiry_data();
    void currentRefreshesOnlyNearExpiry();
};

void TestSessionRefresher::singleFlight()
{
    Fixture f;
    f.storeSession("rt-1", 10'000);
    // The held reply keeps the first request open, so the second refresh() starts while it is
    // still in flight.
    f.server.enqueue(ScriptedReply::hold());
    QCoro::Task<SessionResult> first = f.refresher->refresh("rt-1");
    QCoro::Task<SessionResult> second = f.refresher->refresh("rt-1");
    // Runs the event loop until the request has reached the server; answering earlier would leave
    // nothing to respond to.
    QTRY_COMPARE(f.server.heldCount(), 1);
    QVERIFY(f.refresher->refreshing());
    f.server.respondHeld(ScriptedReply::json(200, tokenAnswer("rt-2")));

    const SessionResult a = run(std::move(first));
    const SessionResult b = run(std::move(second));
    // Counted after both tasks end, so a late second request would show up here too.
    QCOMPARE(f.server.requestsTo("/token").size(), 1);
    QVERIFY(a.session && b.session);
    QCOMPARE(a.session->refreshToken, QStringLiteral("rt-2"));
    QCOMPARE(b.session->refreshToken, QStringLiteral("rt-2"));
    // Two callers shared the flight, yet listeners hear of it once.
    QCOMPARE(f.events, QList<SessionEvent>{SessionEvent::Refreshed});
    QVERIFY(!f.refresher->refreshing());

    // The flight is over: the next refresh asks again.
    f.server.enqueue(ScriptedReply::json(200, tokenAnswer("rt-3")));
    const SessionResult c = run(f.refresher->refresh("rt-2"));
    QCOMPARE(c.session->refreshToken, QStringLiteral("rt-3"));
    QCOMPARE(f.server.requestsTo("/token").size(), 2);
}

// 59'999 and 60'000 pin the edge: the block covers the first 60 seconds and is over at exactly
// 60'000. The last row shows that it applies to the failed token alone.
void TestSessionRefresher::cooldown_data()
{
    QTest::addColumn<qint64>("laterMs");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("asksAgain");

    QTest::newRow("same token at once") << 0LL << "rt-1" << false;
    QTest::newRow("same token within the minute") << 59'999LL << "rt-1" << false;
    QTest::newRow("same token after the minute") << 60'000LL << "rt-1" << true;
    QTest::newRow("another token at once") << 0LL << "rt-9" << true;
}

void TestSessionRefresher::cooldown()
{
    QFETCH(qint64, laterMs);
    QFETCH(QString, token);
    QFETCH(bool, asksAgain);

    Fixture f;
    f.storeSession("rt-1", 600'000); // still valid: a refusal does not sign out
    // Time must now move by laterMs alone, or the 59'999 row could slip past the edge.
    f.clock.setAutoAdvance(false);
    const QByteArray refusal =
        R"({"code":"refresh_token_not_found","message":"Invalid Refresh Token"})";
    f.server.enqueue(ScriptedReply::json(400, refusal));
    const SessionResult failed = run(f.refresher->refresh("rt-1"));
    QVERIFY(failed.error);
    QCOMPARE(failed.error->status, 400);

    f.clock.advance(laterMs);
    // Queued for every row, but used only where asksAgain is true.
    f.server.enqueue(ScriptedReply::json(400, refusal));
    const SessionResult again = run(f.refresher->refresh(token));
    QVERIFY(again.error);
    // Both refusals carry the same text, so this holds whether the error is remembered or fresh;
    // the request count below tells the two apart.
    QCOMPARE(again.error->message, failed.error->message);
    QCOMPARE(f.server.requestsTo("/token").size(), asksAgain ? 2 : 1);
    QVERIFY(f.events.isEmpty());
    QVERIFY(f.secrets.value(f.store->sessionKey()).has_value());
}

void TestSessionRefresher::currentRefreshesOnlyNearExpiry_data()
{
    QTest::addColumn<qint64>("msLeft");
    QTest::addColumn<bool>("refreshes");

    QTest::newRow("well within") << 600'000LL << false;
    QTest::newRow("at the margin") << SessionRefresher::kExpiryMarginMs << false;
    // Steps by 1000 because expires_at cannot express less than a second.
    QTest::newRow("inside the margin") << SessionRefresher::kExpiryMarginMs - 1000 << true;
    QTest::newRow("expired") << -5'000LL << true;
}

void TestSessionRefresher::currentRefreshesOnlyNearExpiry()
{
    QFETCH(qint64, msLeft);
    QFETCH(bool, refreshes);

    Fixture f;
    // Has to precede storeSession(), which works out the expiry from the current clock.
    f.clock.setNow(1'700'000'000'000LL); // whole seconds, so expires_at is exact
    f.storeSession("rt-1", msLeft);
    // Queued even for rows that should not refresh, so an unwanted refresh would succeed and be
    // caught as rt-2 and a count of 1.
    f.server.enqueue(ScriptedReply::json(200, tokenAnswer("rt-2")));
    const SessionResult current = run(f.refresher->current());
    QVERIFY(current.session);
    QCOMPARE(current.session->refreshToken,
             refreshes ? QStringLiteral("rt-2") : QStringLiteral("rt-1"));
    QCOMPARE(f.server.requestsTo("/token").size(), refreshes ? 1 : 0);
}

// Guiless still provides the application object and event loop that run() and the network access
// need.
QTEST_GUILESS_MAIN(TestSessionRefresher)
#include "tst_sessionrefresher.moc"
