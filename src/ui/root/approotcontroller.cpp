#include "ui/root/approotcontroller.h"

namespace velmora::ui {

AppRootController::AppRootController(QObject* parent) : QObject(parent) {}

AppRootController::~AppRootController()
{
    // The callbacks capture this; end both subscriptions before anything else goes.
    m_sessionChanges.unsubscribe();
    m_authCallbacks.unsubscribe();
}

void AppRootController::setAuth(AuthService* auth)
{
    if (m_started || m_auth == auth)
        return;
    m_auth = auth;
    emit authChanged();
}

void AppRootController::setBackend(backend::BackendClient* backend)
{
    if (m_backend == backend)
        return;
    m_backend = backend;
    emit backendChanged();
}

void AppRootController::componentComplete()
{
    if (m_auth) {
        start();
    } else if (m_loading) {
        m_loading = false;
        emit loadingChanged();
    }
}

void AppRootController::start()
{
    if (m_started || !m_auth)
        return;
    m_started = true;
    loadStoredSession(); // runs until it waits for the answer
    m_sessionChanges = m_auth->subscribeSessionChanges(
        [this](const std::optional<UserSession>& session) { setSession(session); });
    m_authCallbacks = m_auth->watchAuthCallbacks([this](const QString& error) {
        // Kept until the end of the run; a later sign-in does not clear it.
        if (m_oauthError == error)
            return;
        m_oauthError = error;
        emit oauthErrorChanged();
    });
}

QCoro::Task<> AppRootController::loadStoredSession()
{
    QPointer<AppRootController> self(this);
    QPointer<AuthService> auth = m_auth;
    QCoro::Task<std::optional<UserSession>> request = auth->currentSession();
    const std::optional<UserSession> stored = co_await std::move(request);
    if (!self)
        co_return;
    setSession(stored);
    if (m_loading) {
        m_loading = false;
        emit loadingChanged();
    }
}

void AppRootController::setSession(const std::optional<UserSession>& session)
{
    if (m_session == session)
        return;
    const bool wasSignedIn = m_session.has_value();
    m_session = session;
    emit sessionChanged();
    if (wasSignedIn != m_session.has_value())
        emit signedInChanged();
}

} // namespace velmora::ui
