#pragma once

#include "backend/hostinterfaces.h"
#include "ui/backendtypes.h"
#include "ui/root/earlychats.h"
#include "ui/root/usersession.h"

#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include <QCoroTask>
#endif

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
    // The backend client whose session the root follows and the signed-in workspace works with.
    Q_PROPERTY(velmora::backend::BackendClient* backend READ backend WRITE setBackend NOTIFY
                   backendChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    Q_PROPERTY(velmora::ui::UserSession session READ session NOTIFY sessionChanged)
    Q_PROPERTY(QString oauthError READ oauthError NOTIFY oauthErrorChanged)
    // The signed-in user's chat list, asked for when the session became known; null when signed
    // out. Set before the session's change is announced, so the workspace made then can take it.
    Q_PROPERTY(velmora::ui::EarlyChats* earlyChats READ earlyChats NOTIFY sessionChanged)
public:
    explicit AppRootController(QObject* parent = nullptr);
    ~AppRootController() override;

    backend::BackendClient* backend() const { return m_backend; }
    // Taken once, before start; later changes are ignored.
    void setBackend(backend::BackendClient* backend);
    bool loading() const { return m_loading; }
    bool signedIn() const { return m_session.has_value(); }
    UserSession session() const { return m_session.value_or(UserSession{}); }
    QString oauthError() const { return m_oauthError; }
    EarlyChats* earlyChats() const { return m_earlyChats; }

    // Asks for the stored session and, without waiting for it, subscribes to session changes
    // and to browser sign-in callbacks. Runs once; QML calls it when the root is complete.
    void start();

    void classBegin() override {}
    // Without a backend client nobody can be signed in: the root stops loading.
    void componentComplete() override;

signals:
    void backendChanged();
    void loadingChanged();
    void signedInChanged();
    void sessionChanged();
    void oauthErrorChanged();

private:
    QCoro::Task<> loadStoredSession();
    void setSession(const std::optional<UserSession>& session);

    QPointer<backend::BackendClient> m_backend;
    bool m_started = false;
    bool m_loading = true;
    std::optional<UserSession> m_session;
    QPointer<EarlyChats> m_earlyChats;
    QString m_oauthError;
    backend::Subscription m_sessionChanges;
    backend::Subscription m_authCallbacks;
};

} // namespace velmora::ui
