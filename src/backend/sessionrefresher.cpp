/*
 * Decides when the stored session is traded for a new one and makes sure that one request runs at
 * a time. current() and the timer's tick() both end in refresh(), which joins a running refresh,
 * honours the cool-down or calls runRefresh() to do the work. The store's generation, taken before
 * the request, shows afterwards whether the session was replaced or cleared meanwhile. Results are
 * stored first and announced second.
 */
#include "backend/sessionrefresher.h"

#include "backend/asynclatch.h"
#include "backend/authapi.h"
#include "backend/clock.h"
#include "backend/detach.h"
#include "backend/jsonbody.h"
#include "backend/restquery.h"
#include "backend/sessionstore.h"

#include <QLoggingCategory>
#include <QPointer>

namespace velmora::backend {

Q_LOGGING_CATEGORY(lcRefresh, "velmora.session")

namespace {

// C++ division rounds towards zero, which would count a session that has just expired as having 0
// ticks left. Rounding down gives -1 for -1 / 30000 and -2 for -45000 / 30000.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

// Shared by pointer, so callers still waiting keep it alive after m_flight is reset or the
// refresher is gone.
struct SessionRefresher::Flight
{
    AsyncLatch done;
    SessionResult outcome;
};

SessionRefresher::SessionRefresher(AuthApi& auth, SessionStore& store, Clock& clock,
                                   Announce announce, QObject* parent)
    : QObject(parent), m_auth(&auth), m_store(&store), m_clock(&clock),
      m_announce(std::move(announce))
{}

SessionRefresher::~SessionRefresher()
{
    m_ticker.reset();
}

bool SessionRefresher::dueForRefresh(const Session& session, qint64 nowMs)
{
    // The margin itself is not due: 90000 ms left gives false, 89999 gives true.
    return session.msLeft(nowMs) < kExpiryMarginMs;
}

QCoro::Task<SessionResult> SessionRefresher::current()
{
    QPointer guard(this);
    const SessionStore::Stored stored = co_await m_store->load();
    // No usable entry is not an error: both session and error stay empty.
    if (!guard || !stored.session) {
        SessionResult out;
        co_return out;
    }
    const Session session = *stored.session;
    if (!dueForRefresh(session, m_clock->nowMs())) {
        SessionResult out{session, std::nullopt};
        co_return out;
    }

    const SessionResult outcome = co_await refresh(session.refreshToken);
    if (!guard) {
        SessionResult out;
        co_return out;
    }
    if (outcome.session)
        co_return outcome;
    // A failed refresh still leaves a usable session while its access token lasts.
    if (session.msLeft(m_clock->nowMs()) > 0) {
        // Loaded again because a sign-out or new sign-in may have happened during the refresh.
        // With the same refresh token and, say, 60000 ms left, the caller gets the session
        // together with the error.
        const SessionStore::Stored now = co_await m_store->load();
        if (now.session && now.session->refreshToken == session.refreshToken) {
            SessionResult out{now.session, outcome.error};
            co_return out;
        }
    }
    SessionResult out{std::nullopt, outcome.error};
    co_return out;
}

QCoro::Task<SessionResult> SessionRefresher::refresh(QString refreshToken)
{
    // The caller gets the running refresh's outcome, whichever token it passed.
    if (m_flight) {
        const std::shared_ptr<Flight> flight = m_flight;
        co_await flight->done.wait();
        co_return flight->outcome;
    }
    // Within the cool-down the recorded error is returned without a request: after 59999 ms still
    // so, after 60000 ms a new one is sent. Another token is not held back.
    if (m_lastFailure && m_lastFailure->refreshToken == refreshToken &&
        m_clock->nowMs() - m_lastFailure->atMs < kFailureCooldownMs) {
        SessionResult out{std::nullopt, m_lastFailure->error};
        co_return out;
    }

    const auto flight = std::make_shared<Flight>();
    // Set before the first wait, so that calls made during the request find it.
    m_flight = flight;
    QPointer guard(this);
    const SessionResult outcome = co_await runRefresh(refreshToken);
    // Cleared before the latch opens, so a resumed caller that refreshes again starts anew instead
    // of joining a finished flight.
    if (guard && m_flight == flight)
        m_flight.reset();
    // Filled in before opening, since waiters read it as soon as they resume. This happens even if
    // the refresher is gone, so that they do not wait for ever.
    flight->outcome = outcome;
    flight->done.open();
    co_return outcome;
}

QCoro::Task<SessionResult> SessionRefresher::runRefresh(QString refreshToken)
{
    QPointer guard(this);
    const quint64 generation = m_store->generation();

    BackendRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/token");
    request.query = formQuery({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")}});
    request.body = OrderedJsonObject().add("refresh_token", refreshToken).toJson();
    auto sending = m_auth->send(std::move(request), RetryPolicy::authRefresh());
    AuthReply reply = co_await std::move(sending);
    if (!guard) {
        SessionResult out{std::nullopt, reply.error};
        co_return out;
    }

    std::optional<Session> session;
    if (reply.ok()) {
        session = Session::fromTokenAnswer(reply.json.toObject(), m_clock->nowMs());
        // An answer without a session counts as a failure and starts the cool-down like any other.
        if (!session)
            reply.error = AuthError::plain(QStringLiteral("Auth session or user missing"), 200);
    }
    if (session) {
        if (generation != m_store->generation()) {
            // Signed out or signed in anew meanwhile: these tokens belong to nobody now.
            SessionResult out{std::nullopt,
                              AuthError::plain(QStringLiteral(
                                  "The session changed while it was being refreshed."))};
            co_return out;
        }
        co_await m_store->save(*session);
        if (!guard) {
            SessionResult out{session, std::nullopt};
            co_return out;
        }
        m_lastFailure.reset();
        m_announce(SessionEvent::Refreshed, session);
        SessionResult out{session, std::nullopt};
        co_return out;
    }

    const AuthError error = *reply.error;
    m_lastFailure = RecordedFailure{refreshToken, m_clock->nowMs(), error};
    // A lasting refusal ends the session only once its access token has run out and the store
    // still holds the same one; until then current() goes on serving it. The generation is
    // compared again below because load() waits.
    if (!error.transient && generation == m_store->generation()) {
        const SessionStore::Stored stored = co_await m_store->load();
        if (!guard) {
            SessionResult out{std::nullopt, error};
            co_return out;
        }
        if (stored.session && stored.session->refreshToken == refreshToken &&
            stored.session->msLeft(m_clock->nowMs()) <= 0 && generation == m_store->generation()) {
            co_await m_store->clear();
            if (guard)
                m_announce(SessionEvent::SignedOut, std::nullopt);
        }
    }
    SessionResult out{std::nullopt, error};
    co_return out;
}

void SessionRefresher::startTimer()
{
    // Replaces a ticker that is already running. The first tick comes at once, not after 30
    // seconds.
    m_ticker = m_clock->startTicker(kTickMs, [this] { detach(tick()); });
    detach(tick());
}

void SessionRefresher::stopTimer()
{
    m_ticker.reset();
}

QCoro::Task<> SessionRefresher::tick()
{
    if (m_flight) {
        emit tickFinished();
        co_return;
    }
    QPointer guard(this);
    const qint64 tickStartMs = m_clock->nowMs();
    // This already refreshes below the 90000 ms margin; the check below adds sessions slightly
    // above it.
    const SessionResult read = co_await current();
    if (!guard)
        co_return;
    std::optional<AuthError> failure = read.error;
    if (read.session && !read.session->refreshToken.isEmpty() && read.session->expiresAt > 0) {
        // With 119999 ms left this gives 3 and refreshes; with 120000 ms it gives 4 and waits for
        // a later tick. A failure from current() is not followed by a second try in the same tick.
        const qint64 ticksLeft = floorDiv(read.session->msLeft(tickStartMs), kTickMs);
        if (ticksLeft <= kTickThreshold && !failure) {
            const SessionResult outcome = co_await refresh(read.session->refreshToken);
            if (!guard)
                co_return;
            failure = outcome.error;
        }
    }
    if (failure)
        qCWarning(lcRefresh).noquote() << "Session refresh failed:" << failure->message;
    emit tickFinished();
}

} // namespace velmora::backend
