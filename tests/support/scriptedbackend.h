#pragma once

#include "backend/session.h"
#include "ui/backendtypes.h"

#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include <QCoroTask>
#endif

#include "scriptedserver.h"

#include <QList>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <utility>

namespace velmora::testing {
struct ScriptedClient;
class RequestScript;
} // namespace velmora::testing

// The program's backend client on a scripted server, for view and controller tests: signed out,
// or with a session in the store at start. The test scripts the Auth answers by request ("POST
// token", "POST signup", "POST logout"), holds and answers them, plays the system browser that
// Google sign-in opens and the links that come back. Table reads answer empty lists and deletions
// succeed unless scripted otherwise.
class ScriptedBackend : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // Read at start: the user of a stored session ("" for none), and whether that session has
    // expired, so that start-up must refresh it first; that refresh ("POST token") is held until
    // the test answers it, so the root stays loading until then.
    Q_PROPERTY(QString storedEmail MEMBER m_storedEmail)
    Q_PROPERTY(bool storedExpired MEMBER m_storedExpired)
    Q_PROPERTY(velmora::backend::BackendClient* backend READ backend NOTIFY started)
    // Auth requests the client has started (counted when it starts them).
    Q_PROPERTY(int authRequests READ authRequests)
    // Requests the server holds unanswered.
    Q_PROPERTY(int heldCount READ heldCount)
    // While set, opening the browser waits for releaseBrowser().
    Q_PROPERTY(bool holdBrowser READ holdBrowser WRITE setHoldBrowser)
    // What opening the browser answers: "" (it opened) or the system's error.
    Q_PROPERTY(QString browserError READ browserError WRITE setBrowserError)
    Q_PROPERTY(int browserOpens READ browserOpens)
    Q_PROPERTY(int heldBrowserOpens READ heldBrowserOpens)
    // Who follows the client's session and its browser sign-in callbacks now.
    Q_PROPERTY(int sessionSubscribers READ sessionSubscribers)
    Q_PROPERTY(int callbackWatchers READ callbackWatchers)
    // Sign-ins and sign-outs from elsewhere that have finished (their change announced).
    Q_PROPERTY(int finishedElsewhere READ finishedElsewhere)
public:
    explicit ScriptedBackend(QObject* parent = nullptr);
    ~ScriptedBackend() override;

    // Makes the client; QML does it once the properties are set.
    void start();
    void classBegin() override {}
    void componentComplete() override { start(); }

    void setStoredSession(const QString& email, bool expired)
    {
        m_storedEmail = email;
        m_storedExpired = expired;
    }
    velmora::backend::BackendClient* backend() const;
    velmora::testing::ScriptedClient* scripted() const { return m_client.get(); }
    int authRequests() const;
    int heldCount() const;
    bool holdBrowser() const;
    void setHoldBrowser(bool hold);
    QString browserError() const;
    void setBrowserError(const QString& error);
    int browserOpens() const;
    int heldBrowserOpens() const;
    int sessionSubscribers() const;
    int callbackWatchers() const;
    int finishedElsewhere() const { return m_finishedElsewhere; }

    // The next request with this key gets this answer: a JSON body (an object or a list), or
    // none with 204.
    Q_INVOKABLE void answer(const QString& key, int status, const QVariant& body = {});
    // The next request with this key waits for respondHeld().
    Q_INVOKABLE void hold(const QString& key);
    // Answers the oldest held request; false when none waits.
    Q_INVOKABLE bool respondHeld(int status, const QVariant& body = {});
    // The requests with this key that reached the server, and the JSON body of the last one.
    Q_INVOKABLE int sent(const QString& key) const;
    Q_INVOKABLE QVariantMap lastBody(const QString& key) const;

    // The Auth service's token answer for this user (id "id-<email>"); "" gives a user without
    // an e-mail address.
    Q_INVOKABLE QVariantMap sessionFor(const QString& email) const;
    // An Auth refusal as the service words it.
    Q_INVOKABLE QVariantMap refusal(const QString& code, const QString& message) const;

    // A session change that does not come from the view under test: signs this user in, or out
    // (the server agreeing), through the client's session.
    Q_INVOKABLE void signInElsewhere(const QString& email);
    Q_INVOKABLE void signOutElsewhere();
    // A link reaching the running program, as the system hands it over.
    Q_INVOKABLE void deliverLink(const QString& url);
    // Ends the oldest held browser open with browserError; false when none waits.
    Q_INVOKABLE bool releaseBrowser();

signals:
    void started();

private:
    void queue(const QByteArray& key, const velmora::testing::ScriptedReply& reply);
    QCoro::Task<> settle(QCoro::Task<std::optional<velmora::backend::AuthError>> request);

    QString m_storedEmail;
    bool m_storedExpired = false;
    std::unique_ptr<velmora::testing::ScriptedClient> m_client;
    std::unique_ptr<velmora::testing::RequestScript> m_script;
    // Answers scripted before start, for the requests start-up makes.
    QList<std::pair<QByteArray, velmora::testing::ScriptedReply>> m_early;
    int m_finishedElsewhere = 0;
};
