/*
 * Turns a BackendRequest into an HTTP exchange, repeats it as a RetryPolicy allows and decodes the
 * final answer as JSON. send() builds the network request once through networkRequest(), then
 * loops: sendHttp() makes one try, waitBefore() gives the pause before the next or ends the loop,
 * and the clock sleeps that pause. The coroutine works on its own copies of what it needs, since
 * the RequestSender may be destroyed while a try or a pause is under way.
 */
#include "backend/backendrequest.h"

#include "backend/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <memory>

namespace velmora::backend {

namespace {

// A server asking for a longer pause would leave a view waiting for ever.
constexpr qint64 kMaxRetryAfterSeconds = 60;

bool isRead(const QByteArray& method)
{
    return method == "GET" || method == "HEAD";
}

// Narrower than authUnavailable(): a 500 or 502 is final under this test, while the Auth one
// accepts it for another try.
bool restUnavailable(const HttpResponse& response)
{
    return !response.received || response.status == 503 || response.status == 520;
}

bool authUnavailable(const HttpResponse& response)
{
    return !response.received || serviceUnavailable(response.status);
}

// Error bodies are decoded even when readBody is false. An empty body counts as a parse failure:
// jsonError is set and json stays unset.
void decode(BackendAnswer& answer, bool readBody)
{
    if (!answer.received() || (!readBody && answer.success()))
        return;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(answer.response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        answer.jsonError = parseError.errorString();
        return;
    }
    answer.json = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

} // namespace

bool serviceUnavailable(int status)
{
    return (status >= 500 && status <= 504) || (status >= 520 && status <= 530);
}

qint64 parseRetryAfterSeconds(const QByteArray& value)
{
    // Leading digits only, as parseInt would read them ("2.5" is 2).
    const QByteArray trimmed = value.trimmed();
    qsizetype digits = 0;
    while (digits < trimmed.size() && trimmed[digits] >= '0' && trimmed[digits] <= '9')
        ++digits;
    // A date or "-5" has no leading digit and ends here.
    if (digits == 0)
        return 0;
    bool ok = false;
    const qint64 seconds = trimmed.left(digits).toLongLong(&ok);
    // Too many digits for 64 bits mean a very long pause, so they give the cap and not 0. A value
    // that fits comes back uncapped: 600 stays 600 until waitBefore() limits it.
    return ok ? seconds : kMaxRetryAfterSeconds;
}

// ---- retry policy --------------------------------------------------------------------------

RetryPolicy RetryPolicy::restRead()
{
    // Without a Retry-After header the waits are 1000, 2000 and 4000 ms. The policy does not look
    // at the method, so a write sent with it would be repeated too.
    RetryPolicy policy;
    policy.retriable = restUnavailable;
    policy.maxRepetitions = 3;
    policy.firstWaitMs = 1000;
    policy.maxWaitMs = 30000;
    policy.followRetryAfter = true;
    policy.sendRetryCount = true;
    return policy;
}

RetryPolicy RetryPolicy::authRefresh()
{
    // When tries fail at once, the waits run from 200 to 12800 ms over seven repetitions; the
    // next, 25600 ms, would end past the window.
    RetryPolicy policy;
    policy.retriable = authUnavailable;
    policy.maxRepetitions = 16; // the window ends it long before
    policy.firstWaitMs = 200;
    policy.windowMs = 30000;
    return policy;
}

std::optional<qint64> RetryPolicy::waitBefore(int repetition, const HttpResponse& response,
                                              qint64 elapsedMs) const
{
    if (!retriable || repetition >= maxRepetitions || !retriable(response))
        return std::nullopt;
    // The bounded shift keeps a high repetition count from overflowing the wait.
    qint64 wait = firstWaitMs << std::min(repetition, 30);
    if (maxWaitMs > 0)
        wait = std::min(wait, maxWaitMs);
    if (followRetryAfter && response.received) {
        const QByteArray retryAfter = response.header("Retry-After");
        // The header replaces the doubled wait, shorter or longer, and is not held to maxWaitMs: 2
        // gives 2000 ms, 600 gives 60000. A value read as 0 repeats without a pause.
        if (!retryAfter.isNull())
            wait = std::min(parseRetryAfterSeconds(retryAfter), kMaxRetryAfterSeconds) * 1000;
    }
    if (windowMs > 0 && elapsedMs + wait >= windowMs)
        return std::nullopt;
    return wait;
}

// ---- sending -------------------------------------------------------------------------------

RequestSender::RequestSender(Setup setup) : m_setup(std::move(setup))
{
    QUrl withSlash = m_setup.base;
    // resolved() replaces whatever follows the last slash: without this, a base path of /api would
    // lose its "api" segment.
    if (!withSlash.path().endsWith(u'/'))
        withSlash.setPath(withSlash.path() + u'/');
    m_authRoot = withSlash.resolved(QUrl(QStringLiteral("auth/v1")));
    m_restRoot = withSlash.resolved(QUrl(QStringLiteral("rest/v1")));
    m_functionsRoot = withSlash.resolved(QUrl(QStringLiteral("functions/v1")));
}

QUrl RequestSender::root(Service service) const
{
    switch (service) {
    case Service::Auth:
        return m_authRoot;
    case Service::Rest:
        return m_restRoot;
    case Service::Functions:
        return m_functionsRoot;
    }
    return {};
}

QByteArray RequestSender::clientInfo() const
{
    return QByteArray("velmora-desktop/") + m_setup.version.toUtf8();
}

QNetworkRequest RequestSender::networkRequest(const BackendRequest& request) const
{
    QUrl url = root(request.service);
    // setPath() takes decoded text, so a '%' in request.path goes out as %25.
    url.setPath(url.path() + request.path);
    // The query is joined as bytes because it is encoded already; strict parsing leaves malformed
    // input as an invalid URL instead of repairing it.
    const QUrl target = QUrl::fromEncoded(
        url.toEncoded() + (request.query.isEmpty() ? QByteArray() : '?' + request.query),
        QUrl::StrictMode);

    QNetworkRequest out(target);
    out.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::SameOriginRedirectPolicy);
    const auto timeout =
        request.service == Service::Functions ? m_setup.functionTimeout : m_setup.requestTimeout;
    out.setTransferTimeout(int(timeout.count()));
    // These go in first: setDefaultHeader() then leaves each name the caller has set alone.
    for (const auto& [name, value] : request.headers)
        out.setRawHeader(name, value);

    const QByteArray key = m_setup.publicKey.toUtf8();
    setDefaultHeader(out, "apikey", key);
    setDefaultHeader(out, "Authorization",
                     "Bearer " + (request.bearer.isEmpty() ? key : request.bearer));
    switch (request.service) {
    case Service::Auth:
        setDefaultHeader(out, "X-Supabase-Api-Version", "2024-01-01");
        setDefaultHeader(out, "Content-Type", "application/json;charset=UTF-8");
        break;
    case Service::Rest:
        // The REST service takes the schema of a read from Accept-Profile and that of a write from
        // Content-Profile.
        if (isRead(request.method)) {
            setDefaultHeader(out, "Accept-Profile", "public");
        } else {
            setDefaultHeader(out, "Content-Type", "application/json");
            setDefaultHeader(out, "Content-Profile", "public");
        }
        break;
    case Service::Functions:
        setDefaultHeader(out, "Content-Type", "application/json");
        break;
    }
    setDefaultHeader(out, "X-Client-Info", clientInfo());
    return out;
}

QCoro::Task<BackendAnswer> RequestSender::send(BackendRequest request, RetryPolicy retry)
{
    // The Auth service gets a body even when it is empty, as its own clients send one.
    std::optional<QByteArray> body = request.body;
    if (!body && request.service == Service::Auth)
        body = QByteArray();
    const QNetworkRequest prepared = networkRequest(request);
    // Copied before the first suspension, because members must not be touched once the sender is
    // gone; the weak pointer tells when that is.
    QNetworkAccessManager* const network = m_setup.network;
    Clock* const clock = m_setup.clock;
    const std::weak_ptr<int> alive = m_alive;
    const qint64 startMs = clock->nowMs();

    BackendAnswer answer;
    for (int repetition = 0;; ++repetition) {
        QNetworkRequest attempt = prepared;
        if (repetition > 0 && retry.sendRetryCount)
            attempt.setRawHeader("X-Retry-Count", QByteArray::number(repetition));
        auto sending = sendHttp(network, attempt, request.method, body);
        answer.response = co_await std::move(sending);
        if (answer.response.dropped || alive.expired())
            break; // gone with its network: the clock may be gone too
        const std::optional<qint64> wait =
            retry.waitBefore(repetition, answer.response, clock->nowMs() - startMs);
        if (!wait)
            break;
        co_await clock->sleep(*wait);
        if (alive.expired()) {
            // The last response may be a received 503, so the flag is what tells the caller that
            // the sender went away during the pause.
            answer.response.dropped = true;
            break;
        }
    }
    decode(answer, request.readBody);
    co_return answer;
}

} // namespace velmora::backend
