#pragma once

#include "backend/session.h"

#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include <QCoroTask>
#endif
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace velmora::backend {

class AuthApi;
class Clock;
class SessionStore;
class Ticker;

// Keeps the stored session fresh: one refresh at a time (callers during a refresh share its
// outcome), no new try with a refresh token that failed less than a minute ago, and a timer that
// refreshes shortly before the access token expires.
class SessionRefresher : public QObject
{
    Q_OBJECT

public:
    using Announce = std::function<void(SessionEvent, const std::optional<Session>&)>;

    static constexpr qint64 kTickMs = 30000;
    static constexpr qint64 kTickThreshold = 3;
    static constexpr qint64 kExpiryMarginMs = 90000;
    static constexpr qint64 kFailureCooldownMs = 60000;

    // `announce` hears of a refreshed session and of one that ended. All must outlive this.
    SessionRefresher(AuthApi& auth, SessionStore& store, Clock& clock, Announce announce,
                     QObject* parent = nullptr);
    ~SessionRefresher() override;

    // Trades the refresh token for a new session and stores it.
    QCoro::Task<SessionResult> refresh(QString refreshToken);
    // The stored session, refreshed first when it expires within the margin; after a failed
    // refresh, the stored one while its access token lasts, with the failure.
    QCoro::Task<SessionResult> current();
    // True when the session has so little time left that it is refreshed before it is used.
    static bool dueForRefresh(const Session& session, qint64 nowMs);

    bool refreshing() const { return bool(m_flight); }

    // Ticks now and every kTickMs until stopped.
    void startTimer();
    void stopTimer();
    bool timerRunning() const { return bool(m_ticker); }

Q_SIGNALS:
    // A tick has made its decision and, when it refreshed, has the outcome.
    void tickFinished();

private:
    struct Flight;
    struct RecordedFailure
    {
        QString refreshToken;
        qint64 atMs = 0;
        AuthError error;
    };

    QCoro::Task<SessionResult> runRefresh(QString refreshToken);
    QCoro::Task<> tick();

    AuthApi* m_auth;
    SessionStore* m_store;
    Clock* m_clock;
    Announce m_announce;
    std::shared_ptr<Flight> m_flight;
    std::optional<RecordedFailure> m_lastFailure;
    std::unique_ptr<Ticker> m_ticker;
};

} // namespace velmora::backend
