#pragma once

#include "ui/authservice.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

// A scripted authentication session for tests: every request waits until the test answers it,
// and the test sends session changes and callback errors when it likes. Records what was asked.
class FakeAuthService : public velmora::ui::AuthService
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged)
    Q_PROPERTY(int pendingPasswordRequests READ pendingPasswordRequests NOTIFY callsChanged)
    Q_PROPERTY(int pendingGoogleRequests READ pendingGoogleRequests NOTIFY callsChanged)
    Q_PROPERTY(int pendingSessionRequests READ pendingSessionRequests NOTIFY callsChanged)
    Q_PROPERTY(int sessionSubscribers READ sessionSubscribers NOTIFY callsChanged)
    Q_PROPERTY(int callbackWatchers READ callbackWatchers NOTIFY callsChanged)
    Q_PROPERTY(QString lastEmail READ lastEmail NOTIFY callsChanged)
    Q_PROPERTY(QString lastPassword READ lastPassword NOTIFY callsChanged)
    // A sign-up that succeeds also signs in (a service that confirms addresses at once).
    Q_PROPERTY(bool signUpSignsIn MEMBER m_signUpSignsIn NOTIFY callsChanged)
public:
    explicit FakeAuthService(QObject* parent = nullptr);

    QStringList calls() const { return m_calls; }
    int pendingPasswordRequests() const { return int(m_password.size()); }
    int pendingGoogleRequests() const { return int(m_google.size()); }
    int pendingSessionRequests() const { return int(m_session.size()); }
    int sessionSubscribers() const { return int(m_sessionCallbacks.size()); }
    int callbackWatchers() const { return int(m_errorCallbacks.size()); }
    QString lastEmail() const { return m_lastEmail; }
    QString lastPassword() const { return m_lastPassword; }
    // Answers that have reached their caller; the caller's code up to its next wait has run.
    int deliveredAnswers() const { return m_delivered; }

    // Answers the oldest session request: an e-mail gives a session of that user, empty none.
    Q_INVOKABLE void answerSession(const QString& email);
    // Tells every subscriber of a change: an e-mail gives a session of that user, empty none.
    Q_INVOKABLE void changeSession(const QString& email);
    // Tells every subscriber of a session whose user has no e-mail address.
    Q_INVOKABLE void changeToSessionWithoutEmail();
    Q_INVOKABLE void reportCallbackError(const QString& error);
    // Answers the oldest password sign-in or sign-up with success. A sign-in (and a sign-up when
    // signUpSignsIn) first announces the new session, as the real service does.
    Q_INVOKABLE void succeed();
    // Answers the oldest password sign-in or sign-up with a failure carrying `message`.
    Q_INVOKABLE void fail(const QString& message);
    // Answers the oldest Google start: empty for success, else the error text.
    Q_INVOKABLE void answerGoogle(const QString& error);

    QCoro::Task<std::optional<velmora::ui::UserSession>> currentSession() override;
    velmora::ui::Subscription subscribeSessionChanges(SessionCallback callback) override;
    velmora::ui::Subscription watchAuthCallbacks(ErrorCallback callback) override;
    QCoro::Task<std::optional<velmora::ui::AuthFailure>>
    signInWithPassword(QString email, QString password) override;
    QCoro::Task<std::optional<velmora::ui::AuthFailure>> signUp(QString email,
                                                                QString password) override;
    QCoro::Task<std::optional<QString>> startGoogleSignIn() override;
    // Signs out at once (announces no session).
    QCoro::Task<> signOut() override;

    static velmora::ui::UserSession sessionFor(const QString& email);

signals:
    void callsChanged();

private:
    template <typename T> using Promise = std::shared_ptr<QPromise<T>>;
    struct PasswordRequest
    {
        bool signUp = false;
        QString email;
        Promise<std::optional<velmora::ui::AuthFailure>> promise;
    };

    void record(const QString& call);
    std::function<void()> noteDelivered();

    QStringList m_calls;
    QString m_lastEmail;
    QString m_lastPassword;
    bool m_signUpSignsIn = false;
    QList<PasswordRequest> m_password;
    QList<Promise<std::optional<QString>>> m_google;
    QList<Promise<std::optional<velmora::ui::UserSession>>> m_session;
    QList<std::pair<int, SessionCallback>> m_sessionCallbacks;
    QList<std::pair<int, ErrorCallback>> m_errorCallbacks;
    int m_nextId = 1;
    int m_delivered = 0;
};
