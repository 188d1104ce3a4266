#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace velmora::backend {

// The Auth service's token record, kept whole as received.
struct Session
{
    QString accessToken;
    QString refreshToken;
    qint64 expiresAt = 0; // Unix seconds
    QString userId;
    QString email;   // may be empty
    QJsonObject raw; // the whole record (with expires_at filled in when the answer lacked it)

    bool hasUser() const { return raw.value(QLatin1String("user")).isObject(); }
    // Milliseconds until the access token expires (negative once it has).
    qint64 msLeft(qint64 nowMs) const { return expiresAt * 1000 - nowMs; }

    // A token answer counts as a session only with access_token, refresh_token and expires_in.
    static std::optional<Session> fromTokenAnswer(const QJsonObject& answer, qint64 nowMs);
    // A stored record is usable only with access_token, refresh_token and expires_at.
    static std::optional<Session> fromStored(const QJsonObject& record);
};

enum class SessionEvent { Initial, SignedIn, Refreshed, SignedOut };

// A failed session operation.
struct AuthError
{
    QString message;
    QString code;
    int status = 0;         // 0 when no answer came
    QStringList reasons;    // for weak_password
    bool transient = false; // no answer, or a 5xx/52x status: worth trying again later

    bool sessionMissing() const { return code == QLatin1String("session_not_found"); }
    static AuthError plain(QString message, int status = 0)
    {
        AuthError error;
        error.message = std::move(message);
        error.status = status;
        return error;
    }
};

} // namespace velmora::backend

namespace velmora::backend {

// A session, or why there is none (a session may also come with the failure of its refresh).
struct SessionResult
{
    std::optional<Session> session;
    std::optional<AuthError> error;
};

} // namespace velmora::backend
