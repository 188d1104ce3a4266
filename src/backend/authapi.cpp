/*
 * Sends requests to the Auth service and turns each answer into either JSON or an AuthError.
 * AuthApi::send hands the request to the RequestSender, which returns the JSON already decoded in
 * a BackendAnswer, and passes an unsuccessful answer to mapAuthFailure. The transient flag marks a
 * service that could not be reached or was unavailable, as opposed to one that refused the
 * request.
 */
#include "backend/authapi.h"

#include "backend/jsonbody.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>

namespace velmora::backend {

namespace {

// Error bodies follow the 2024-01-01 format only when the answer says so.
bool newErrorFormat(const HttpResponse& response)
{
    // A missing or malformed header gives an invalid date, which counts as the older format.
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

AuthError mapAuthFailure(const BackendAnswer& answer)
{
    const HttpResponse& response = answer.response;
    AuthError error;
    if (!response.received) {
        error.transient = true;
        error.message = QString::fromUtf8("Couldn't reach the sign-in service (%1).")
                            .arg(response.transportError);
        return error;
    }
    error.status = response.status;
    if (serviceUnavailable(response.status)) {
        error.transient = true;
        error.message =
            QString::fromUtf8("The sign-in service is unavailable right now (status %1).")
                .arg(response.status);
        return error;
    }
    if (!answer.json) {
        error.message = QString::fromUtf8("The sign-in service sent an unreadable answer: %1")
                            .arg(answer.jsonError);
        return error;
    }
    // toObject() gives an empty object when the JSON is something else, such as an array; no
    // member matches then, and the message falls back to the whole JSON text.
    const QJsonObject body = answer.json->toObject();
    // The first member holding a string wins, so an object under "msg" is passed over for a string
    // under "error".
    for (const char* member : {"msg", "message", "error_description", "error"}) {
        const QJsonValue value = body.value(QLatin1String(member));
        if (value.isString()) {
            error.message = value.toString();
            break;
        }
    }
    if (error.message.isNull())
        error.message = QString::fromUtf8(jsonText(*answer.json));
    // A header date of 2024-01-01 or later reads "code", anything else "error_code"; textOf turns
    // a numeric code into text.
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

QCoro::Task<AuthReply> AuthApi::send(BackendRequest request, RetryPolicy retry)
{
    request.service = Service::Auth;
    // Copied before the request is moved away, since it is needed once the answer is in.
    const bool readBody = request.readBody;
    auto pending = m_sender->send(std::move(request), std::move(retry));
    const BackendAnswer answer = co_await std::move(pending);

    AuthReply reply;
    if (!answer.success()) {
        reply.error = mapAuthFailure(answer);
        co_return reply;
    }
    if (!readBody)
        co_return reply;
    if (!answer.json) {
        AuthError error;
        error.status = answer.status();
        error.message = QString::fromUtf8("The sign-in service sent an unreadable answer: %1")
                            .arg(answer.jsonError);
        reply.error = error;
        co_return reply;
    }
    reply.json = *answer.json;
    co_return reply;
}

} // namespace velmora::backend
