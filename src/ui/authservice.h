#pragma once

#include "backend/hostinterfaces.h"

#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include <QCoroTask>
#endif
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace velmora::ui {

using backend::Subscription;

// The signed-in user as the views know it: only the id and the e-mail address are ever read.
struct UserSession
{
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString email MEMBER email)
public:
    QString id;
    QString email;

    bool operator==(const UserSession&) const = default;
};

// A refused or failed session operation. An empty message means the failure carried none.
struct AuthFailure
{
    QString message;
};

// What the sign-in screen and the root need from the authentication session. The app's own
// implementation sits on the backend's session manager; tests give a scripted one.
class AuthService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AuthService is provided from C++")
public:
    using QObject::QObject;
    using SessionCallback = std::function<void(const std::optional<UserSession>&)>;
    using ErrorCallback = std::function<void(const QString&)>;

    // The stored session, once the start-up restore has finished; none on any failure.
    virtual QCoro::Task<std::optional<UserSession>> currentSession() = 0;
    // Every later change of the session (a session or none), until the subscription ends.
    virtual Subscription subscribeSessionChanges(SessionCallback callback) = 0;
    // Error texts of browser sign-ins that came back through the deep link. The watch may begin
    // after this returns; ending the subscription stops it whenever it has begun.
    virtual Subscription watchAuthCallbacks(ErrorCallback callback) = 0;

    virtual QCoro::Task<std::optional<AuthFailure>> signInWithPassword(QString email,
                                                                       QString password) = 0;
    virtual QCoro::Task<std::optional<AuthFailure>> signUp(QString email, QString password) = 0;
    // Returns once the system browser was asked to open the provider's page; an error text when
    // that could not be done.
    virtual QCoro::Task<std::optional<QString>> startGoogleSignIn() = 0;
    // Ends the session here and on the server; a failure there still signs out locally.
    virtual QCoro::Task<> signOut() = 0;
};

} // namespace velmora::ui
