/*
 * Adapts the backend's session manager to the AuthService interface: calls are forwarded, and
 * sessions and errors are narrowed to the views' types on the way back. No session state is kept
 * here. The coroutines use m_sessions before they wait and touch no member afterwards, so a late
 * answer does not depend on this object.
 */
#include "ui/sessionauthservice.h"

#include "backend/sessionmanager.h"

namespace velmora::ui {

namespace {

// Same mapping as UserSession::of(); a field added to UserSession has to be filled in both. Empty
// stays empty.
std::optional<UserSession> toUserSession(const std::optional<backend::Session>& session)
{
    if (!session)
        return std::nullopt;
    return UserSession{session->userId, session->email};
}

// No error becomes no failure, so an empty optional means success to the caller. Of an error, just
// the message is passed on.
std::optional<AuthFailure> toFailure(const std::optional<backend::AuthError>& error)
{
    if (!error)
        return std::nullopt;
    return AuthFailure{error->message};
}

} // namespace

SessionAuthService::SessionAuthService(backend::SessionManager& sessions, QObject* parent)
    : AuthService(parent), m_sessions(sessions)
{}

QCoro::Task<std::optional<UserSession>> SessionAuthService::currentSession()
{
    QCoro::Task<std::optional<backend::Session>> request = m_sessions.getSession();
    const std::optional<backend::Session> session = co_await std::move(request);
    co_return toUserSession(session);
}

Subscription SessionAuthService::subscribeSessionChanges(SessionCallback callback)
{
    // The first notification (the session once start-up has finished) counts as a change too.
    return m_sessions.onSessionChange(
        [callback = std::move(callback)](backend::SessionEvent,
                                         const std::optional<backend::Session>& session) {
            callback(toUserSession(session));
        });
}

Subscription SessionAuthService::watchAuthCallbacks(ErrorCallback callback)
{
    // Passed on unwrapped, as the callback needs no translated type.
    return m_sessions.watchAuthCallbacks(std::move(callback));
}

QCoro::Task<std::optional<AuthFailure>> SessionAuthService::signInWithPassword(QString email,
                                                                               QString password)
{
    // Both strings are the coroutine's own copies, so they can be moved on without touching the
    // caller's.
    QCoro::Task<std::optional<backend::AuthError>> request =
        m_sessions.signInWithPassword(std::move(email), std::move(password));
    const std::optional<backend::AuthError> error = co_await std::move(request);
    co_return toFailure(error);
}

QCoro::Task<std::optional<AuthFailure>> SessionAuthService::signUp(QString email, QString password)
{
    QCoro::Task<std::optional<backend::AuthError>> request =
        m_sessions.signUp(std::move(email), std::move(password));
    const std::optional<backend::AuthError> error = co_await std::move(request);
    co_return toFailure(error);
}

QCoro::Task<std::optional<QString>> SessionAuthService::startGoogleSignIn()
{
    QCoro::Task<std::optional<QString>> request = m_sessions.startGoogleSignIn();
    // Already a plain optional text, so it needs no conversion, unlike the password calls.
    std::optional<QString> error = co_await std::move(request);
    co_return error;
}

QCoro::Task<> SessionAuthService::signOut()
{
    // The caller ignores the server's answer: the session ends here either way.
    QCoro::Task<std::optional<backend::AuthError>> request = m_sessions.signOut();
    co_await std::move(request);
}

} // namespace velmora::ui
