#pragma once

#include "ui/authservice.h"

namespace velmora::backend {
class SessionManager;
}

namespace velmora::ui {

// The authentication session of the backend client, as the views use it.
class SessionAuthService : public AuthService
{
    Q_OBJECT
public:
    // The manager must outlive this object.
    explicit SessionAuthService(backend::SessionManager& sessions, QObject* parent = nullptr);

    QCoro::Task<std::optional<UserSession>> currentSession() override;
    Subscription subscribeSessionChanges(SessionCallback callback) override;
    Subscription watchAuthCallbacks(ErrorCallback callback) override;
    QCoro::Task<std::optional<AuthFailure>> signInWithPassword(QString email,
                                                               QString password) override;
    QCoro::Task<std::optional<AuthFailure>> signUp(QString email, QString password) override;
    QCoro::Task<std::optional<QString>> startGoogleSignIn() override;
    QCoro::Task<> signOut() override;

private:
    backend::SessionManager& m_sessions;
};

} // namespace velmora::ui
