/*
 * Builds the client of the hosted backend and carries its REST and Edge Function calls. The
 * restRequest overloads end in one that fills a BackendRequest, and invokeFunctionRaw does the
 * same for functions; both go through sendAsUser, which adds the bearer token, sends, and notices
 * when the client was destroyed meanwhile. The two decode functions then turn the BackendAnswer
 * into a result the caller can inspect, so failures come back as values. The RequestSender made in
 * the constructor is shared with the SessionManager, which also supplies the token.
 */
#include "backend/backendclient.h"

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

// The comparison is case-sensitive, so the method has to be in upper case already; restRequest
// converts it before asking.
bool isRead(const QByteArray& method)
{
    return method == "GET" || method == "HEAD";
}

// Absent and null both become no value, while a number or object is kept as its JSON text instead
// of being lost.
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

RestResult decodeRestAnswer(const BackendAnswer& answer)
{
    const HttpResponse& response = answer.response;
    RestResult result;
    // Without a response there is no HTTP status to copy, so the error carries only the transport
    // text.
    if (!response.received) {
        BackendError error;
        error.message = response.transportError;
        result.error = error;
        return result;
    }
    result.status = response.status;
    const QString text = QString::fromUtf8(response.body);

    if (answer.success()) {
        // An empty body on success is a valid answer: the result has a status but neither data nor
        // error.
        if (response.body.isEmpty())
            return result;
        if (!answer.json) {
            BackendError error;
            // A success status with a body that is not JSON still becomes an error, with the raw
            // body as its message.
            error.message = text;
            error.status = response.status;
            result.error = error;
            return result;
        }
        result.data = answer.json;
        return result;
    }

    // Two kinds of 404 count as success. An empty body is turned into status 204 without data, and
    // a JSON array into status 200 with an empty array, whatever the array held. Any other 404
    // falls through to the error below.
    if (response.status == 404) {
        if (response.body.isEmpty()) {
            result.status = 204;
            return result;
        }
        if (answer.json && answer.json->isArray()) {
            result.status = 200;
            result.data = QJsonValue(QJsonArray());
            return result;
        }
    }
    BackendError error;
    error.status = response.status;
    if (answer.json && answer.json->isObject()) {
        const QJsonObject body = answer.json->toObject();
        error.message = body.value(QLatin1String("message")).toString();
        const QJsonValue code = body.value(QLatin1String("code"));
        // The code may arrive as a number or a string: 404 becomes "404", and a missing code
        // becomes an empty string.
        error.code = code.isDouble() ? QString::number(code.toDouble()) : code.toString();
        error.details = optionalText(body.value(QLatin1String("details")));
        error.hint = optionalText(body.value(QLatin1String("hint")));
    } else {
        // The body is not a JSON object, perhaps a page from a proxy, so its raw text serves as
        // the message.
        error.message = text;
    }
    result.error = error;
    return result;
}

FunctionResult decodeFunctionAnswer(const BackendAnswer& answer)
{
    const HttpResponse& response = answer.response;
    FunctionResult result;
    if (!response.received) {
        result.kind = FunctionResult::Kind::SendFailure;
        result.transportError = response.transportError;
        return result;
    }
    // Filled before the checks below, so relay and status failures also carry the status, headers
    // and raw body.
    result.status = response.status;
    result.headers = response.headers;
    result.body = response.body;
    // Tested ahead of the status, so an answer marked by this header counts as a relay failure
    // even when its status is 200.
    if (response.header("x-relay-error").trimmed() == "true") {
        result.kind = FunctionResult::Kind::RelayFailure;
        return result;
    }
    if (!answer.success()) {
        result.kind = FunctionResult::Kind::StatusFailure;
        return result;
    }
    QByteArray type = response.header("Content-Type");
    if (type.isNull())
        type = "text/plain";
    // Parameters are cut off before comparing: "Application/JSON; charset=utf-8" ends up as
    // "application/json".
    if (const qsizetype semicolon = type.indexOf(';'); semicolon >= 0)
        type.truncate(semicolon);
    type = type.trimmed().toLower();
    if (type == "application/json") {
        if (answer.json) {
            result.isJson = true;
            result.json = *answer.json;
            return result;
        }
        // The kind stays Success here, so ok() is true for a JSON body that did not parse. Callers
        // tell it apart by isJson being false and decodeError being set; the text below holds the
        // body.
        result.decodeError = answer.jsonError;
    }
    result.text = QString::fromUtf8(response.body);
    return result;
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
    // Strict mode rejects malformed input instead of repairing it. The host is checked separately
    // because a URL can be valid without one.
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
    // The constructor does no checking of its own, so this has to come first; create parses the
    // URL with the same trimming and strict mode as the check.
    if (const auto problem = checkConfiguration(backendUrl, publicKey)) {
        if (configurationError)
            *configurationError = *problem;
        return nullptr;
    }
    // The constructor is private, which std::make_unique could not call.
    return std::unique_ptr<BackendClient>(new BackendClient(
        QUrl(backendUrl.trimmed(), QUrl::StrictMode), publicKey, std::move(options)));
}

BackendClient::BackendClient(QUrl base, QString publicKey, Options options)
    : m_base(std::move(base)), m_publicKey(std::move(publicKey)), m_options(std::move(options))
{
    // For the network, clock and store alike, a borrowed object is used when given; otherwise the
    // client makes one and keeps it in an m_own member. The raw pointers passed on below therefore
    // stay valid only as long as the client or the lender keeps the object.
    QNetworkAccessManager* network = m_options.network;
    if (!network) {
        m_ownNetwork = std::make_unique<QNetworkAccessManager>();
        network = m_ownNetwork.get();
    }
    Clock* clock = m_options.clock;
    if (!clock) {
        m_ownClock = std::make_unique<SystemClock>();
        clock = m_ownClock.get();
    }
    SecretStore* store = m_options.store;
    if (!store) {
        m_ownStore = std::make_unique<KeychainSecretStore>(
            KeychainSecretStore::defaultOptions(m_options.appId));
        store = m_ownStore.get();
    }

    RequestSender::Setup setup;
    setup.network = network;
    setup.clock = clock;
    setup.base = m_base;
    setup.publicKey = m_publicKey;
    setup.version = m_options.version;
    setup.requestTimeout = m_options.requestTimeout;
    setup.functionTimeout = m_options.functionTimeout;
    // Has to exist before the session manager, which receives a raw pointer to it.
    m_sender = std::make_unique<RequestSender>(std::move(setup));

    SessionManager::Dependencies deps;
    deps.sender = m_sender.get();
    deps.clock = clock;
    deps.store = store;
    deps.urlOpener = m_options.urlOpener;
    deps.deepLinks = m_options.deepLinks;
    deps.authRedirectUrl = m_options.authRedirectUrl;
    // Derived from the host, any port and the path, so clients of different backends get different
    // prefixes. The scheme is not part of it, so http and https on the same authority and path
    // share one.
    deps.storageKeyPrefix = m_base.authority(QUrl::FullyEncoded) + m_base.path();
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
    // Asked for on every request instead of being cached here, so each call uses the session the
    // manager currently returns.
    const std::optional<Session> session = co_await m_sessions->getSession();
    if (session && !session->accessToken.isEmpty())
        co_return session->accessToken.toUtf8();
    co_return m_publicKey.toUtf8();
}

// ---- REST ----------------------------------------------------------------------------------

QCoro::Task<std::optional<BackendAnswer>> BackendClient::sendAsUser(BackendRequest request,
                                                                    RetryPolicy retry)
{
    // The client can be destroyed during either wait below. The guard is checked after each one,
    // before m_sender is touched or an answer is handed on.
    QPointer guard(this);
    request.bearer = co_await bearerToken();
    if (!guard)
        co_return std::nullopt;
    auto pending = m_sender->send(std::move(request), std::move(retry));
    BackendAnswer answer = co_await std::move(pending);
    if (!guard)
        co_return std::nullopt;
    co_return answer;
}

// ---- REST ----------------------------------------------------------------------------------

QCoro::Task<RestResult> BackendClient::restRequest(QByteArray method, QString table,
                                                   RestQuery query, HeaderList extraHeaders,
                                                   std::optional<QJsonObject> body)
{
    TableRequest request{std::move(method), std::move(table), std::move(query), std::nullopt};
    if (body)
        request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    auto pending = restRequest(std::move(request), std::move(extraHeaders));
    co_return co_await std::move(pending);
}

QCoro::Task<RestResult> BackendClient::restRequestRaw(QByteArray method, QString table,
                                                      RestQuery query, HeaderList extraHeaders,
                                                      std::optional<QByteArray> body)
{
    TableRequest request{std::move(method), std::move(table), std::move(query), std::move(body)};
    auto pending = restRequest(std::move(request), std::move(extraHeaders));
    co_return co_await std::move(pending);
}

QCoro::Task<RestResult> BackendClient::restRequest(TableRequest table, HeaderList extraHeaders)
{
    BackendRequest request;
    request.service = Service::Rest;
    request.method = table.method.toUpper();
    request.path = u'/' + table.table;
    request.query = encodeRestQuery(table.query);
    request.body = std::move(table.body);
    request.headers = std::move(extraHeaders);
    // Adds a default header only when the caller has not set it. Names are compared without regard
    // to case, so a caller's "prefer" keeps "Prefer" from being added.
    auto addUnlessGiven = [&request](const QByteArray& name, const QByteArray& value) {
        for (const auto& header : std::as_const(request.headers)) {
            if (header.first.compare(name, Qt::CaseInsensitive) == 0)
                return;
        }
        request.headers.append({name, value});
    };
    if (table.query.returnRepresentation)
        addUnlessGiven("Prefer", "return=representation");
    // Asks the service for a single JSON object in place of an array of rows.
    if (table.query.singleObject)
        addUnlessGiven("Accept", "application/vnd.pgrst.object+json");
    // Only GET and HEAD get the repeating policy, since sending a write again could apply it
    // twice.
    const RetryPolicy retry = isRead(request.method) ? RetryPolicy::restRead() : RetryPolicy();

    auto pending = sendAsUser(std::move(request), retry);
    const std::optional<BackendAnswer> answer = co_await std::move(pending);
    // The client was destroyed during the call, so the caller gets a default RestResult with no
    // error set.
    if (!answer) {
        RestResult out;
        co_return out;
    }
    co_return decodeRestAnswer(*answer);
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
    BackendRequest request;
    request.service = Service::Functions;
    request.method = "POST";
    request.path = u'/' + name;
    request.body = std::move(jsonBody);
    auto pending = sendAsUser(std::move(request), RetryPolicy());
    const std::optional<BackendAnswer> answer = co_await std::move(pending);
    if (!answer) {
        FunctionResult dropped;
        // Marks the call as failed, because a default FunctionResult would read as Success. The
        // transport text stays empty, as no network error was reported.
        dropped.kind = FunctionResult::Kind::SendFailure;
        co_return dropped;
    }
    co_return decodeFunctionAnswer(*answer);
}

} // namespace velmora::backend
