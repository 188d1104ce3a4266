#include "backend/backendclient.h"

#include "appconfig.h"
#include "backend/clientinfo.h"
#include "backend/clock.h"
#include "backend/jsonbody.h"
#include "backend/keychainstore.h"
#include "backend/secretstore.h"
#include "backend/sessionmanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QPointer>
#include <algorithm>

namespace velmora::backend {

namespace {

constexpr int kMaxReadRepetitions = 3;
constexpr qint64 kMaxBackoffMs = 30000;
// A server asking for a longer pause would leave a view waiting for ever.
constexpr qint64 kMaxRetryAfterSeconds = 60;

bool isRead(const QByteArray& method)
{
    return method == "GET" || method == "HEAD";
}

std::optional<QString> optionalText(const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (value.isString())
        return value.toString();
    return QString::fromUtf8(jsonText(value));
}

} // namespace

// ---- decoding ------------------------------------------------------------------------------

RestResult decodeRestAnswer(const HttpResponse& response)
{
    RestResult result;
    if (!response.received) {
        BackendError error;
        error.message = response.transportError;
        result.error = error;
        return result;
    }
    result.status = response.status;
    const QString text = QString::fromUtf8(response.body);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    const bool isJson = parseError.error == QJsonParseError::NoError;

    if (response.status >= 200 && response.status <= 299) {
        if (response.body.isEmpty())
            return result;
        if (!isJson) {
            BackendError error;
            error.message = text;
            error.status = response.status;
            result.error = error;
            return result;
        }
        result.data =
            document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        return result;
    }

    if (response.status == 404) {
        if (response.body.isEmpty()) {
            result.status = 204;
            return result;
        }
        if (isJson && document.isArray()) {
            result.status = 200;
            result.data = QJsonValue(QJsonArray());
            return result;
        }
    }
    BackendError error;
    error.status = response.status;
    if (isJson && document.isObject()) {
        const QJsonObject body = document.object();
        error.message = body.value(QLatin1String("message")).toString();
        const QJsonValue code = body.value(QLatin1String("code"));
        error.code = code.isDouble() ? QString::number(code.toDouble()) : code.toString();
        error.details = optionalText(body.value(QLatin1String("details")));
        error.hint = optionalText(body.value(QLatin1String("hint")));
    } else {
        error.message = text;
    }
    result.error = error;
    return result;
}

qint64 parseRetryAfterSeconds(const QByteArray& value)
{
    // Leading digits only, as parseInt would read them ("2.5" is 2).
    const QByteArray trimmed = value.trimmed();
    qsizetype digits = 0;
    while (digits < trimmed.size() && trimmed[digits] >= '0' && trimmed[digits] <= '9')
        ++digits;
    if (digits == 0)
        return 0;
    bool ok = false;
    const qint64 seconds = trimmed.left(digits).toLongLong(&ok);
    return ok ? seconds : kMaxRetryAfterSeconds;
}

// ---- construction --------------------------------------------------------------------------

std::optional<QString> BackendClient::checkConfiguration(const QString& backendUrl,
                                                         const QString& publicKey)
{
    const QString url = backendUrl.trimmed();
    if (url.isEmpty())
        return QString::fromUtf8("The backend URL is not set.");
    if (!url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return QString::fromUtf8("The backend URL must begin with http:// or https://.");
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return QString::fromUtf8("The backend URL is not a valid URL.");
    if (publicKey.trimmed().isEmpty())
        return QString::fromUtf8("The backend public key is not set.");
    return std::nullopt;
}

std::unique_ptr<BackendClient> BackendClient::create(const QString& backendUrl,
                                                     const QString& publicKey, Options options,
                                                     QString* configurationError)
{
    if (const auto problem = checkConfiguration(backendUrl, publicKey)) {
        if (configurationError)
            *configurationError = *problem;
        return nullptr;
    }
    return std::unique_ptr<BackendClient>(new BackendClient(
        QUrl(backendUrl.trimmed(), QUrl::StrictMode), publicKey, std::move(options)));
}

BackendClient::BackendClient(QUrl base, QString publicKey, Options options)
    : m_base(std::move(base)), m_publicKey(std::move(publicKey)), m_options(std::move(options))
{
    QUrl withSlash = m_base;
    if (!withSlash.path().endsWith(u'/'))
        withSlash.setPath(withSlash.path() + u'/');
    m_authRoot = withSlash.resolved(QUrl(QString::fromUtf8("auth/v1")));
    m_restRoot = withSlash.resolved(QUrl(QString::fromUtf8("rest/v1")));
    m_functionsRoot = withSlash.resolved(QUrl(QString::fromUtf8("functions/v1")));

    m_network = m_options.network;
    if (!m_network) {
        m_ownNetwork = std::make_unique<QNetworkAccessManager>();
        m_network = m_ownNetwork.get();
    }
    m_clock = m_options.clock;
    if (!m_clock) {
        m_ownClock = std::make_unique<SystemClock>();
        m_clock = m_ownClock.get();
    }
    SecretStore* store = m_options.store;
    if (!store) {
        m_ownStore = std::make_unique<KeychainSecretStore>(KeychainSecretStore::defaultOptions());
        store = m_ownStore.get();
    }

    SessionManager::Dependencies deps;
    deps.network = m_network;
    deps.authRoot = m_authRoot;
    deps.publicKey = m_publicKey;
    deps.clock = m_clock;
    deps.store = store;
    deps.urlOpener = m_options.urlOpener;
    deps.deepLinks = m_options.deepLinks;
    deps.authRedirectUrl = m_options.authRedirectUrl.isEmpty()
                               ? QString::fromUtf8(config::kAuthRedirectUrl)
                               : m_options.authRedirectUrl;
    deps.storageKeyPrefix = m_base.authority(QUrl::FullyEncoded) + m_base.path();
    deps.timeout = m_options.requestTimeout;
    deps.contentVisible = m_options.contentVisible;
    m_sessions = std::make_unique<SessionManager>(std::move(deps));
}

BackendClient::~BackendClient()
{
    // The session manager's requests use the network; it goes first.
    m_sessions.reset();
}

QCoro::Task<QByteArray> BackendClient::bearerToken()
{
    const std::optional<Session> session = co_await m_sessions->getSession();
    if (session && !session->accessToken.isEmpty())
        co_return session->accessToken.toUtf8();
    co_return m_publicKey.toUtf8();
}

// ---- REST ----------------------------------------------------------------------------------

QCoro::Task<RestResult> BackendClient::restRequest(QByteArray method, QString table,
                                                   RestQuery query, HeaderList extraHeaders,
                                                   std::optional<QJsonObject> body)
{
    std::optional<QByteArray> text;
    if (body)
        text = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    RestResult result =
        co_await restRequestRaw(std::move(method), std::move(table), std::move(query),
                                std::move(extraHeaders), std::move(text));
    co_return result;
}

QCoro::Task<RestResult> BackendClient::restRequestRaw(QByteArray method, QString table,
                                                      RestQuery query, HeaderList extraHeaders,
                                                      std::optional<QByteArray> body)
{
    QPointer guard(this);
    method = method.toUpper();
    const QByteArray bearer = co_await bearerToken();
    if (!guard) {
        RestResult out;
        co_return out;
    }

    QUrl url = m_restRoot;
    url.setPath(url.path() + u'/' + table);
    const QByteArray queryText = encodeRestQuery(query);
    const QUrl target = QUrl::fromEncoded(
        url.toEncoded() + (queryText.isEmpty() ? QByteArray() : '?' + queryText), QUrl::StrictMode);

    QNetworkRequest request(target);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(int(m_options.requestTimeout.count()));
    for (const auto& [name, value] : extraHeaders)
        request.setRawHeader(name, value);
    setDefaultHeader(request, "apikey", m_publicKey.toUtf8());
    setDefaultHeader(request, "Authorization", "Bearer " + bearer);
    if (isRead(method)) {
        setDefaultHeader(request, "Accept-Profile", "public");
    } else {
        setDefaultHeader(request, "Content-Type", "application/json");
        setDefaultHeader(request, "Content-Profile", "public");
    }
    if (query.returnRepresentation)
        setDefaultHeader(request, "Prefer", "return=representation");
    if (query.singleObject)
        setDefaultHeader(request, "Accept", "application/vnd.pgrst.object+json");
    setDefaultHeader(request, "X-Client-Info", clientInfo());

    HttpResponse response;
    for (int repetition = 0;; ++repetition) {
        QNetworkRequest attempt = request;
        if (repetition > 0)
            attempt.setRawHeader("X-Retry-Count", QByteArray::number(repetition));
        response = co_await sendHttp(m_network, attempt, method, body);
        if (!guard) {
            RestResult out;
            co_return out;
        }
        const bool retriable =
            !response.received || response.status == 503 || response.status == 520;
        if (!isRead(method) || !retriable || repetition >= kMaxReadRepetitions)
            break;
        qint64 waitMs = std::min<qint64>(1000LL << repetition, kMaxBackoffMs);
        const QByteArray retryAfter = response.header("Retry-After");
        if (response.received && !retryAfter.isNull())
            waitMs = std::min(parseRetryAfterSeconds(retryAfter), kMaxRetryAfterSeconds) * 1000;
        co_await m_clock->sleep(waitMs);
        if (!guard) {
            RestResult out;
            co_return out;
        }
    }
    co_return decodeRestAnswer(response);
}

// ---- Edge Functions ------------------------------------------------------------------------

QCoro::Task<FunctionResult> BackendClient::invokeFunction(QString name, QJsonObject body)
{
    const QByteArray text = QJsonDocument(body).toJson(QJsonDocument::Compact);
    FunctionResult result = co_await invokeFunctionRaw(std::move(name), text);
    co_return result;
}

QCoro::Task<FunctionResult> BackendClient::invokeFunctionRaw(QString name, QByteArray jsonBody)
{
    QPointer guard(this);
    const QByteArray bearer = co_await bearerToken();
    if (!guard) {
        FunctionResult dropped;
        dropped.kind = FunctionResult::Kind::SendFailure;
        co_return dropped;
    }

    QUrl url = m_functionsRoot;
    url.setPath(url.path() + u'/' + name);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(int(m_options.functionTimeout.count()));
    request.setRawHeader("apikey", m_publicKey.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + bearer);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("X-Client-Info", clientInfo());

    const QByteArray post("POST");
    const HttpResponse response = co_await sendHttp(m_network, request, post, jsonBody);
    FunctionResult result;
    if (!response.received) {
        result.kind = FunctionResult::Kind::SendFailure;
        result.transportError = response.transportError;
        co_return result;
    }
    result.status = response.status;
    result.headers = response.headers;
    result.body = response.body;
    if (response.header("x-relay-error").trimmed() == "true") {
        result.kind = FunctionResult::Kind::RelayFailure;
        co_return result;
    }
    if (response.status < 200 || response.status > 299) {
        result.kind = FunctionResult::Kind::StatusFailure;
        co_return result;
    }
    QByteArray type = response.header("Content-Type");
    if (type.isNull())
        type = "text/plain";
    if (const qsizetype semicolon = type.indexOf(';'); semicolon >= 0)
        type.truncate(semicolon);
    type = type.trimmed().toLower();
    if (type == "application/json") {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
        if (parseError.error == QJsonParseError::NoError) {
            result.isJson = true;
            result.json =
                document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
            co_return result;
        }
        result.decodeError = parseError.errorString();
    }
    result.text = QString::fromUtf8(response.body);
    co_return result;
}

} // namespace velmora::backend
