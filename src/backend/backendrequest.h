#pragma once

#include "backend/httptransport.h"

#include <QByteArray>
#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include <QCoroTask>
#endif
#include <QJsonValue>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace velmora::backend {

class Clock;

enum class Service { Auth, Rest, Functions };

// One request to the hosted backend, before the common headers are added.
struct BackendRequest
{
    Service service = Service::Rest;
    QByteArray method = "GET";
    QString path;     // below the service's root, beginning with '/'
    QByteArray query; // already encoded, without '?'
    std::optional<QByteArray> body;
    QByteArray bearer;    // the Authorization token; the public key when empty
    HeaderList headers;   // the caller's own; the common headers never replace them
    bool readBody = true; // false: a success's body is not decoded
};

// When a request is sent again. The default sends it once.
struct RetryPolicy
{
    using Retriable = bool (*)(const HttpResponse&);

    Retriable retriable = nullptr; // null: never again
    int maxRepetitions = 0;
    qint64 firstWaitMs = 0; // doubled for every further repetition
    qint64 maxWaitMs = 0;   // 0: no cap
    // 0: no window; otherwise no repetition whose wait would end this long after the first try.
    qint64 windowMs = 0;
    bool followRetryAfter = false; // a Retry-After header sets the wait (capped at a minute)
    bool sendRetryCount = false;   // X-Retry-Count on every repetition

    // Reads of the REST service: a missing answer, 503 or 520, up to three more times.
    static RetryPolicy restRead();
    // The session refresh: a missing answer or an unavailable service, for up to 30 s.
    static RetryPolicy authRefresh();

    // The wait before repetition `repetition` (0 for the first) after `response`, when the
    // first try was `elapsedMs` ago; none when the request is not sent again.
    std::optional<qint64> waitBefore(int repetition, const HttpResponse& response,
                                     qint64 elapsedMs) const;
};

// The answer to a BackendRequest, its body decoded as JSON once.
struct BackendAnswer
{
    HttpResponse response;
    std::optional<QJsonValue> json; // an object or an array, when the body parsed
    QString jsonError;              // why a decoded body did not parse

    bool received() const { return response.received; }
    int status() const { return response.status; }
    bool success() const { return received() && status() >= 200 && status() <= 299; }
};

// 500-504 and 520-530: worth trying again later.
bool serviceUnavailable(int status);

// Whole seconds of a Retry-After value; anything that does not parse, or is negative, is 0.
qint64 parseRetryAfterSeconds(const QByteArray& value);

// Sends every request of one backend: the roots, key, client identity and timeouts they share.
class RequestSender
{
public:
    struct Setup
    {
        QNetworkAccessManager* network = nullptr;
        Clock* clock = nullptr;
        QUrl base; // the backend's address; the services live below it
        QString publicKey;
        QString version;                                   // of the program, in X-Client-Info
        std::chrono::milliseconds requestTimeout{60000};   // Auth and REST
        std::chrono::milliseconds functionTimeout{180000}; // Edge Functions
    };

    explicit RequestSender(Setup setup);

    QUrl root(Service service) const;
    const QString& publicKey() const { return m_setup.publicKey; }
    QByteArray clientInfo() const;

    // The network request of `request`: target, headers, redirect policy and timeout.
    QNetworkRequest networkRequest(const BackendRequest& request) const;
    // Sends `request`, again as `retry` allows, and decodes the last answer. Never throws. When
    // the sender goes away meanwhile, the answer is a dropped one.
    QCoro::Task<BackendAnswer> send(BackendRequest request, RetryPolicy retry = {});

private:
    Setup m_setup;
    std::shared_ptr<int> m_alive = std::make_shared<int>(); // sends in flight check it
    QUrl m_authRoot;
    QUrl m_restRoot;
    QUrl m_functionsRoot;
};

} // namespace velmora::backend
