#pragma once

#include "backend/asynclatch.h"
#include "backend/authapi.h"
#include "backend/hostinterfaces.h"
#include "backend/session.h"

#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include <QCoroTask>
#endif
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QWindow;

namespace velmora::backend {

class Clock;
class SecretStore;
class Ticker;

// Keeps the signed-in user's session: restores it at start, refreshes it before it expires,
// announces every change, and performs sign-in, sign-up, Google sign-in and sign-out.
class SessionManager : public QObject
{
    Q_OBJECT

public:
    struct Dependencies
    {
        QNetworkAccessManager* network = nullptr;
        QUrl authRoot;
        QString publicKey;
        Clock* clock = nullptr;
        SecretStore* store = nullptr;
        UrlOpener* urlOpener = nullptr;
        DeepLinkSource* deepLinks = nullptr;
        QString authRedirectUrl;
        QString storageKeyPrefix; // keeps the entries of one backend project apart
        std::chrono::milliseconds timeout{60000};
        bool contentVisible = true;
    };

    using ChangeCallback = std::function<void(SessionEvent, const std::optional<Session>&)>;
    struct SessionRead
    {
        std::optional<Session> session;
        std::optional<AuthError> error;
    };

    static constexpr qint64 kTickMs = 30000;
    static constexpr qint64 kTickThreshold = 3;
    static constexpr qint64 kExpiryMarginMs = 90000;
    static constexpr qint64 kFirstRetryMs = 200;
    static constexpr qint64 kRetryWindowMs = 30000;
    static constexpr qint64 kFailureCooldownMs = 60000;

    // Starts restoring the stored session at once.
    explicit SessionManager(Dependencies dependencies, QObject* parent = nullptr);
    ~SessionManager() override;

    // The current session (refreshed first when it is about to expire), or none.
    QCoro::Task<std::optional<Session>> getSession();
    // The same, with the failure of a refresh that was needed.
    QCoro::Task<SessionRead> readSession();

    // The callback first gets `Initial` once start-up has finished, then every change.
    Subscription onSessionChange(ChangeCallback callback);

    QCoro::Task<std::optional<AuthError>> signInWithPassword(QString email, QString password);
    QCoro::Task<std::optional<AuthError>> signUp(QString email, QString password);
    QCoro::Task<std::optional<AuthError>> signOut();
    // None once the browser was asked to open the provider's page, else the text to show.
    QCoro::Task<std::optional<QString>> startGoogleSignIn();
    // Handles velmora://auth-callback links; `report` gets the text of a failed sign-in.
    // Completes once the deep-link subscription is made.
    QCoro::Task<Subscription> watchAuthCallbacksAsync(std::function<void(const QString&)> report);
    // The same, for callers that cannot wait: the handle ends the watch whenever it is used,
    // also before the subscription has been made.
    Subscription watchAuthCallbacks(std::function<void(const QString&)> report);
    QCoro::Task<std::optional<AuthError>> exchangeCodeForSession(QString code);

    bool isStarted() const { return m_started; }
    QCoro::Task<> waitUntilStarted();

    // The refresh timer runs only while the window's content is visible.
    void setContentVisible(bool visible);
    bool contentVisible() const { return m_visible; }
    // Follows a window's visibility (hidden or minimised counts as not visible).
    void followWindow(QWindow* window);

    // The address that Google sign-in opens, for a given challenge.
    QString authorizeUrl(const QString& challenge) const;

    QString sessionKey() const;
    QString verifierKey() const;

Q_SIGNALS:
    void started();

private:
    struct RefreshOutcome
    {
        std::optional<Session> session;
        std::optional<AuthError> error;
    };
    struct Flight;
    struct StoredRead
    {
        bool present = false;
        std::optional<Session> session; // set when present and usable
    };
    struct Subscriber
    {
        int id;
        ChangeCallback callback;
    };
    struct RecordedFailure
    {
        QString refreshToken;
        qint64 atMs = 0;
        AuthError error;
    };

    QCoro::Task<> restore();
    QCoro::Task<> readStoredAndAnnounce();
    void finishStartup();
    QCoro::Task<RefreshOutcome> refresh(QString refreshToken);
    QCoro::Task<RefreshOutcome> runRefresh(QString refreshToken);
    QCoro::Task<> tick();
    void startTimer();
    QCoro::Task<> emitInitial(int subscriberId);
    QCoro::Task<> handleCallbackLinks(QStringList urls, std::function<void(const QString&)> report);
    struct PendingWatch;
    QCoro::Task<> keepWatch(std::function<void(const QString&)> report,
                            std::shared_ptr<PendingWatch> pending);
    void takeLinks(const QStringList& urls, const std::function<void(const QString&)>& report);

    QCoro::Task<StoredRead> loadStored();
    QCoro::Task<> saveSession(const Session& session);
    QCoro::Task<> removeSessionAndVerifier();
    QCoro::Task<std::optional<AuthError>> adoptTokenAnswer(const QJsonValue& answer);

    void announce(SessionEvent event, const std::optional<Session>& session);
    void deliver(SessionEvent event, const std::optional<Session>& session);
    void removeSubscriber(int id);

    Dependencies m_deps;
    AuthApi m_auth;
    bool m_started = false;
    AsyncLatch m_startedLatch;
    std::vector<std::pair<SessionEvent, std::optional<Session>>> m_held;
    std::vector<Subscriber> m_subscribers;
    int m_nextSubscriberId = 0;
    std::shared_ptr<Flight> m_flight;
    std::optional<RecordedFailure> m_lastFailure;
    quint64 m_generation = 0; // bumped on every change of the stored session
    bool m_visible = true;
    std::unique_ptr<Ticker> m_ticker;
    bool m_tookCurrentLink = false;
};

} // namespace velmora::backend
