#pragma once

#include "ui/authservice.h"
#include "ui/backendtypes.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace velmora::ui {

// The root's knowledge of the session: loading until the stored session is known, then signed
// in or out on every change; it also keeps the last error of a browser sign-in.
class AppRootController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(velmora::ui::AuthService* auth READ auth WRITE setAuth NOTIFY authChanged)
    // The backend client the signed-in workspace works with.
    Q_PROPERTY(velmora::backend::BackendClient* backend READ backend WRITE setBackend NOTIFY
                   backendChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    Q_PROPERTY(velmora::ui::UserSession session READ session NOTIFY sessionChanged)
    Q_PROPERTY(QString oauthError READ oauthError NOTIFY oauthErrorChanged)
public:
    explicit AppRootController(QObject* parent = nullptr);
    ~AppRootController() override;

    AuthService* auth() const { return m_auth; }
    // Taken once, before start; later changes are ignored.
    void setAuth(AuthService* auth);
    backend::BackendClient* backend() const { return m_backend; }
    void setBackend(backend::BackendClient* backend);
    bool loading() const { return m_loading; }
    bool signedIn() const { return m_session.has_value(); }
    UserSession session() const { return m_session.value_or(UserSession{}); }
    QString oauthError() const { return m_oauthError; }

    // Asks for the stored session and, without waiting for it, subscribes to session changes
    // and to browser sign-in callbacks. Runs once; QML calls it when the root is complete.
    void start();

    void classBegin() override {}
    // Without a session service nobody can be signed in: the root stops loading.
    void componentComplete() override;

signals:
    void authChanged();
    void backendChanged();
    void loadingChanged();
    void signedInChanged();
    void sessionChanged();
    void oauthErrorChanged();

private:
    QCoro::Task<> loadStoredSession();
    void setSession(const std::optional<UserSession>& session);

    QPointer<AuthService> m_auth;
    QPointer<backend::BackendClient> m_backend;
    bool m_started = false;
    bool m_loading = true;
    std::optional<UserSession> m_session;
    QString m_oauthError;
    Subscription m_sessionChanges;
    Subscription m_authCallbacks;
};

} // namespace velmora::ui
