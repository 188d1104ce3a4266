#include "ui/root/approotcontroller.h"

#include "backend/sessionmanager.h"

namespace velmora::ui {

AppRootController::AppRootController(QObject* parent) : QObject(parent) {}

AppRootController::~AppRootController()
{
    // The callbacks capture this; end both subscriptions before anything else goes.
    m_sessionChanges.unsubscribe();
    m_authCallbacks.unsubscribe();
}

void AppRootController::setBackend(backend::BackendClient* backend)
{
    if (m_started || m_backend == backend)
        return;
    m_backend = backend;
    emit backendChanged();
}

void AppRootController::componentComplete()
{
    if (m_backend) {
        start();
    } else if (m_loading) {
        m_loading = false;
        emit loadingChanged();
    }
}

void AppRootController::start()
{
    if (m_started || !m_backend)
        return;
    m_started = true;
    loadStoredSession(); // runs until it waits for the answer
    backend::SessionManager& sessions = m_backend->sessions();
    // The first notification (the session once start-up has finished) counts as a change too.
    m_sessionChanges = sessions.onSessionChange(
        [this](backend::SessionEvent, const std::optional<backend::Session>& session) {
            setSession(UserSession::of(session));
        });
    m_authCallbacks = sessions.watchAuthCallbacks([this](const QString& error) {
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
    QPointer<backend::BackendClient> client = m_backend;
    QCoro::Task<std::optional<backend::Session>> request = client->sessions().getSession();
    const std::optional<backend::Session> stored = co_await std::move(request);
    if (!self)
        co_return;
    setSession(UserSession::of(stored));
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
    const QString userId = session ? session->id : QString();
    if (m_earlyChats && m_earlyChats->userId() != userId)
        delete m_earlyChats;
    if (!m_earlyChats && !userId.isEmpty() && m_backend)
        m_earlyChats = new EarlyChats(*m_backend, userId, this);
    m_session = session;
    emit sessionChanged();
    if (wasSignedIn != m_session.has_value())
        emit signedInChanged();
}

} // namespace velmora::ui
