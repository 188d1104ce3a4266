#pragma once

#include <QByteArray>
#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include <QCoroTask>
#endif
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <optional>

class QNetworkAccessManager;

namespace velmora::backend {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One HTTP exchange as the client sees it: either an answer or a transport failure.
struct HttpResponse
{
    bool received = false; // false: no answer (connection failed, timed out, ...)
    int status = 0;
    HeaderList headers;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString transportError; // "<error name>: <error text>" when nothing was received
    bool dropped = false;   // the reply was deleted with its network before it finished

    // Case-insensitive; the first header of that name, or a null array.
    QByteArray header(QByteArrayView name) const;
};

// Sets `name` unless the request already carries it (in any letter case).
void setDefaultHeader(QNetworkRequest& request, const QByteArray& name, const QByteArray& value);

// Sends one request and reads the whole answer. Never throws.
QCoro::Task<HttpResponse> sendHttp(QNetworkAccessManager* network, QNetworkRequest request,
                                   QByteArray method, std::optional<QByteArray> body);

} // namespace velmora::backend
