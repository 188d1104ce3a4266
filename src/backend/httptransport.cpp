/*
 * Carries out a single HTTP exchange and reports it as a plain HttpResponse, with no retries.
 * sendHttp() starts the request, suspends until the reply finishes, and copies out either the
 * answer or the transport error before it releases the reply.
 */
#include "backend/httptransport.h"

#include <QCoroNetworkReply>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QPointer>

namespace velmora::backend {

QByteArray HttpResponse::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

void setDefaultHeader(QNetworkRequest& request, const QByteArray& name, const QByteArray& value)
{
    const auto existing = request.rawHeaderList();
    for (const QByteArray& key : existing) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return;
    }
    request.setRawHeader(name, value);
}

QCoro::Task<HttpResponse> sendHttp(QNetworkAccessManager* network, QNetworkRequest request,
                                   QByteArray method, std::optional<QByteArray> body)
{
    // No body and an empty body are different requests: only the latter takes the overload with
    // data.
    QNetworkReply* reply = body ? network->sendCustomRequest(request, method, *body)
                                : network->sendCustomRequest(request, method);
    QPointer<QNetworkReply> guard(reply);
    co_await reply;

    HttpResponse response;
    // The reply was destroyed during the wait, so its pointer must not be used.
    if (!guard) {
        response.error = QNetworkReply::OperationCanceledError;
        response.dropped = true;
        response.transportError = QStringLiteral("OperationCanceledError: the request was dropped");
        co_return response;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    response.error = reply->error();
    // A status code decides this, not the error: a 404 sets an error too, yet it is an answer with
    // headers and a body.
    if (status.isValid()) {
        response.received = true;
        response.status = status.toInt();
        response.headers = reply->rawHeaderPairs();
        response.body = reply->readAll();
    } else {
        const char* name =
            QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(response.error);
        response.transportError = QStringLiteral("%1: %2").arg(
            name ? QString::fromLatin1(name) : QStringLiteral("NetworkError"),
            reply->errorString());
    }
    // Deletion is deferred because this code may be running inside the reply's own finished
    // signal.
    reply->deleteLater();
    co_return response;
}

} // namespace velmora::backend
