/*
 * Turns a JSON token record into a Session, or into none when a required member is missing or
 * empty. A fresh answer lacking expires_at gets one computed first; then both entry points share
 * fill(), so the raw record of a fresh session passes fromStored() later.
 */
#include "backend/session.h"

#include <QJsonValue>
#include <cmath>

namespace velmora::backend {

namespace {

// JavaScript truthiness of a JSON member, which is what the service's clients test.
bool present(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return !value.toString().isEmpty();
    case QJsonValue::Double:
        return value.toDouble() != 0 && !std::isnan(value.toDouble());
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Object:
    case QJsonValue::Array:
        return true;
    default:
        return false;
    }
}

bool presentText(const QJsonValue& value)
{
    return value.isString() && !value.toString().isEmpty();
}

qint64 seconds(const QJsonValue& value)
{
    if (value.isString())
        return value.toString().toLongLong();
    return static_cast<qint64>(value.toDouble());
}

Session fill(const QJsonObject& record)
{
    Session s;
    s.raw = record;
    s.accessToken = record.value(QLatin1String("access_token")).toString();
    s.refreshToken = record.value(QLatin1String("refresh_token")).toString();
    s.expiresAt = seconds(record.value(QLatin1String("expires_at")));
    // A missing user becomes an empty object, leaving userId and email empty rather than failing.
    const QJsonObject user = record.value(QLatin1String("user")).toObject();
    s.userId = user.value(QLatin1String("id")).toString();
    s.email = user.value(QLatin1String("email")).toString();
    return s;
}

} // namespace

std::optional<Session> Session::fromTokenAnswer(const QJsonObject& answer, qint64 nowMs)
{
    if (!presentText(answer.value(QLatin1String("access_token"))) ||
        !presentText(answer.value(QLatin1String("refresh_token"))) ||
        !present(answer.value(QLatin1String("expires_in"))))
        return std::nullopt;
    QJsonObject record = answer;
    if (!present(record.value(QLatin1String("expires_at")))) {
        // Rounds to the nearest second: nowMs 1700000000600 gives 1700000001, and expires_in 3600
        // then makes expires_at 1700003601.
        const qint64 nowSeconds = (nowMs + 500) / 1000;
        record.insert(QLatin1String("expires_at"),
                      double(nowSeconds + seconds(answer.value(QLatin1String("expires_in")))));
    }
    return fill(record);
}

std::optional<Session> Session::fromStored(const QJsonObject& record)
{
    // expires_in cannot stand in for expires_at here, being relative to when the answer arrived.
    if (!presentText(record.value(QLatin1String("access_token"))) ||
        !presentText(record.value(QLatin1String("refresh_token"))) ||
        !present(record.value(QLatin1String("expires_at"))))
        return std::nullopt;
    return fill(record);
}

} // namespace velmora::backend
