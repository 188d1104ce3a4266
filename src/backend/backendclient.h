#pragma once

#include "backend/backenderror.h"
#include "backend/backendrequest.h"
#include "backend/restquery.h"

#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include <QCoroTask>
#endif
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace velmora::backend {

class Clock;
class DeepLinkSource;
class SecretStore;
class SessionManager;
class UrlOpener;

// The outcome of one Edge Function call.
struct FunctionResult
{
    enum class Kind { Success, SendFailure, RelayFailure, StatusFailure };
    Kind kind = Kind::Success;
    QJsonValue json; // decoded body when Content-Type is application/json
    QString text;    // decoded body otherwise
    bool isJson = false;
    int status = 0;  // for relay / status failures and success
    QByteArray body; // raw response body
    HeaderList headers;
    QString transportError; // send failure text
    QString decodeError;    // an application/json body that did not parse (text holds it)
    bool ok() const { return kind == Kind::Success; }
};

// Decodes a REST answer (or its absence) into data, error and status.
RestResult decodeRestAnswer(const BackendAnswer& answer);

// Reads a function's answer by its relay header, status and content type.
FunctionResult decodeFunctionAnswer(const BackendAnswer& answer);

// The one client of the hosted backend: connection settings, request conventions, the session.
class BackendClient : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString siteName READ siteName CONSTANT)

public:
    struct Options
    {
        // Everything below is borrowed, never owned; null means the client makes its own.
        QNetworkAccessManager* network = nullptr;
        Clock* clock = nullptr;              // the system clock when null
        SecretStore* store = nullptr;        // the OS secret store when null
        UrlOpener* urlOpener = nullptr;      // without one, Google sign-in cannot start
        DeepLinkSource* deepLinks = nullptr; // without one, no sign-in callbacks arrive
        // Who the program is; the app passes its build settings.
        QString appId;              // names the OS secret store's entries
        QString version;            // in X-Client-Info
        QString siteName;           // the service's web site, as a few texts name it
        QString authRedirectUrl;    // where a finished browser sign-in goes
        bool contentVisible = true; // runs the refresh timer from the start
        std::chrono::milliseconds requestTimeout{60000};   // Auth and REST
        std::chrono::milliseconds functionTimeout{180000}; // Edge Functions
    };

    // The configuration error for a URL or key that fails the checks, or none.
    static std::optional<QString> checkConfiguration(const QString& backendUrl,
                                                     const QString& publicKey);

    // Null, with the reason in `configurationError`, when the URL or key fail the checks.
    static std::unique_ptr<BackendClient> create(const QString& backendUrl,
                                                 const QString& publicKey, Options options,
                                                 QString* configurationError = nullptr);
    ~BackendClient() override;

    QUrl baseUrl() const { return m_base; }
    QUrl authRoot() const { return m_sender->root(Service::Auth); }
    QUrl restRoot() const { return m_sender->root(Service::Rest); }
    QUrl functionsRoot() const { return m_sender->root(Service::Functions); }
    QString publicKey() const { return m_publicKey; }
    QString siteName() const { return m_options.siteName; }

    // One REST request to rest/v1/<table>. Reads that fail for the network or with 503/520
    // are repeated up to three times.
    QCoro::Task<RestResult> restRequest(QByteArray method, QString table, RestQuery query,
                                        HeaderList extraHeaders = {},
                                        std::optional<QJsonObject> body = std::nullopt);
    // The same with a body already written as JSON text (to keep member order).
    QCoro::Task<RestResult> restRequestRaw(QByteArray method, QString table, RestQuery query,
                                           HeaderList extraHeaders, std::optional<QByteArray> body);
    QCoro::Task<RestResult> restRequest(TableRequest request, HeaderList extraHeaders = {});

    // POST to functions/v1/<name>.
    QCoro::Task<FunctionResult> invokeFunction(QString name, QJsonObject body);
    QCoro::Task<FunctionResult> invokeFunctionRaw(QString name, QByteArray jsonBody);

    SessionManager& sessions() { return *m_sessions; }

private:
    BackendClient(QUrl base, QString publicKey, Options options);
    QCoro::Task<QByteArray> bearerToken();
    // Sends with the session's token, or the public key without a session. An empty answer
    // when the client went away meanwhile.
    QCoro::Task<std::optional<BackendAnswer>> sendAsUser(BackendRequest request, RetryPolicy retry);

    QUrl m_base;
    QString m_publicKey;
    Options m_options;
    std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
    std::unique_ptr<Clock> m_ownClock;
    std::unique_ptr<SecretStore> m_ownStore;
    std::unique_ptr<RequestSender> m_sender;
    std::unique_ptr<SessionManager> m_sessions;
};

} // namespace velmora::backend
