#pragma once

#include "backend/asynclatch.h"
#include "backend/authapi.h"
#include "backend/hostinterfaces.h"
#include "backend/session.h"
#include "backend/sessionstore.h"
#include "common/subscribers.h"

#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include <QCoroTask>
#endif
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWindow;

namespace velmora::backend {

class AuthCallbackWatcher;
class Clock;
class RequestSender;
class SecretStore;
class SessionRefresher;

// The signed-in user's session: restores it at start, keeps it fresh (SessionRefresher),
// announces every change, follows browser sign-ins (AuthCallbackWatcher), and performs sign-in,
// sign-up, Google sign-in and sign-out.
class SessionManager : public QObject
{
    Q_OBJECT

public:
    struct Dependencies
    {
        RequestSender* sender = nullptr;
        Clock* clock = nullptr;
        SecretStore* store = nullptr;
        UrlOpener* urlOpener = nullptr;
        DeepLinkSource* deepLinks = nullptr;
        QString authRedirectUrl;
        QString storageKeyPrefix; // keeps the entries of one backend project apart
        bool contentVisible = true;
    };

    using ChangeCallback = std::function<void(SessionEvent, const std::optional<Session>&)>;

    // Starts restoring the stored session at once.
    explicit SessionManager(Dependencies dependencies, QObject* parent = nullptr);
    ~SessionManager() override;

    // The current session (refreshed first when it is about to expire), or none.
    QCoro::Task<std::optional<Session>> getSession();
    // The same, with the failure of a refresh that was needed.
    QCoro::Task<SessionResult> readSession();

    // The callback first gets `Initial` once start-up has finished, then every change.
    Subscription onSessionChange(ChangeCallback callback);
    // How many callbacks follow the session now (a view that went away must not be one).
    int sessionSubscriberCount() const { return m_subscribers.size(); }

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

    QString sessionKey() const { return m_store.sessionKey(); }
    // Without waiting for the store: false when surely nobody is signed in at start-up.
    bool mayRestoreSession() const { return m_store.mayHoldSession(); }
    QString verifierKey() const { return m_store.verifierKey(); }

Q_SIGNALS:
    void started();
    // A run of the refresh timer has finished (whether or not it refreshed).
    void refreshTickFinished();
    // Deep links delivered to the callback watch have been dealt with.
    void authCallbackHandled();

private:
    QCoro::Task<> restore();
    QCoro::Task<> readStoredAndAnnounce();
    void finishStartup();
    QCoro::Task<> emitInitial(int subscriberId);
    QCoro::Task<std::optional<AuthError>> adoptTokenAnswer(const QJsonValue& answer);

    void announce(SessionEvent event, const std::optional<Session>& session);
    void deliver(SessionEvent event, const std::optional<Session>& session);

    Dependencies m_deps;
    AuthApi m_auth;
    SessionStore m_store;
    std::unique_ptr<SessionRefresher> m_refresher;
    std::unique_ptr<AuthCallbackWatcher> m_callbacks;
    bool m_started = false;
    AsyncLatch m_startedLatch;
    std::vector<std::pair<SessionEvent, std::optional<Session>>> m_held;
    Subscribers<ChangeCallback> m_subscribers;
    bool m_visible = true;
};

} // namespace velmora::backend
