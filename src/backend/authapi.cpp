#include "backend/authapi.h"

#include "backend/clientinfo.h"
#include "backend/restquery.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velmora::backend {

namespace {

bool transientStatus(int status)
{
    return (status >= 500 && status <= 504) || (status >= 520 && status <= 530);
}

// Error bodies follow the 2024-01-01 format only when the answer says so.
bool newErrorFormat(const HttpResponse& response)
{
    const QDate date = QDate::fromString(
        QString::fromLatin1(response.header("X-Supabase-Api-Version")).trimmed(), Qt::ISODate);
    return date.isValid() && date >= QDate(2024, 1, 1);
}

QString textOf(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble());
    return {};
}

} // namespace

AuthError mapAuthFailure(const HttpResponse& response)
{
    AuthError error;
    if (!response.received) {
        error.transient = true;
        error.message = QString::fromUtf8("Couldn't reach the sign-in service (%1).")
                            .arg(response.transportError);
        return error;
    }
    error.status = response.status;
    if (transientStatus(response.status)) {
        error.transient = true;
        error.message =
            QString::fromUtf8("The sign-in service is unavailable right now (status %1).")
                .arg(response.status);
        return error;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error.message = QString::fromUtf8("The sign-in service sent an unreadable answer: %1")
                            .arg(parseError.errorString());
        return error;
    }
    const QJsonObject body = document.object();
    for (const char* member : {"msg", "message", "error_description", "error"}) {
        const QJsonValue value = body.value(QLatin1String(member));
        if (value.isString()) {
            error.message = value.toString();
            break;
        }
    }
    if (error.message.isNull())
        error.message = QString::fromUtf8(document.toJson(QJsonDocument::Compact));
    error.code = textOf(
        body.value(newErrorFormat(response) ? QLatin1String("code") : QLatin1String("error_code")));
    if (error.code == QLatin1String("weak_password")) {
        const QJsonArray reasons =
            body.value(QLatin1String("weak_password")).toObject().value("reasons").toArray();
        for (const QJsonValue& reason : reasons)
            error.reasons.append(reason.toString());
    }
    return error;
}

AuthApi::AuthApi(QNetworkAccessManager* network, QUrl authRoot, QString publicKey,
                 std::chrono::milliseconds timeout)
    : m_network(network), m_root(std::move(authRoot)), m_publicKey(std::move(publicKey)),
      m_timeout(timeout)
{}

QCoro::Task<AuthReply> AuthApi::post(QString path, QList<QPair<QString, QString>> query,
                                     std::optional<QByteArray> body, QString bearer,
                                     bool readAnswer)
{
    QByteArray queryText;
    for (const auto& [name, value] : query) {
        if (!queryText.isEmpty())
            queryText.append('&');
        queryText.append(formEncode(name) + '=' + formEncode(value));
    }
    QUrl url = m_root;
    url.setPath(url.path() + path);
    if (!queryText.isEmpty())
        url.setQuery(QString::fromLatin1(queryText), QUrl::StrictMode);

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(int(m_timeout.count()));
    const QByteArray key = m_publicKey.toUtf8();
    request.setRawHeader("apikey", key);
    request.setRawHeader("Authorization", "Bearer " + (bearer.isEmpty() ? key : bearer.toUtf8()));
    request.setRawHeader("X-Supabase-Api-Version", "2024-01-01");
    request.setRawHeader("X-Client-Info", clientInfo());
    request.setRawHeader("Content-Type", "application/json;charset=UTF-8");

    const QByteArray payload = body ? *body : QByteArray();
    const QByteArray method("POST");
    const HttpResponse response = co_await sendHttp(m_network, request, method, payload);

    AuthReply reply;
    if (!response.received || response.status < 200 || response.status > 299) {
        reply.error = mapAuthFailure(response);
        co_return reply;
    }
    if (!readAnswer)
        co_return reply;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        AuthError error;
        error.status = response.status;
        error.message = QString::fromUtf8("The sign-in service sent an unreadable answer: %1")
                            .arg(parseError.errorString());
        reply.error = error;
        co_return reply;
    }
    reply.json = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    co_return reply;
}

} // namespace velmora::backend
