#pragma once

#include "backend/backendrequest.h"
#include "backend/session.h"

#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include <QCoroTask>
#endif
#include <QJsonValue>
#include <QUrl>
#include <optional>

namespace velmora::backend {

// Turns a failed Auth answer (or no answer) into an AuthError: transient for no answer and
// 5xx/52x statuses, otherwise a refusal with the server's message and code.
AuthError mapAuthFailure(const BackendAnswer& answer);

struct AuthReply
{
    QJsonValue json; // the parsed answer of a success (undefined when not read)
    std::optional<AuthError> error;
    bool ok() const { return !error; }
};

// Requests to the Auth service, with its answers read as the service writes them.
class AuthApi
{
public:
    explicit AuthApi(RequestSender& sender) : m_sender(&sender) {}

    // Sends `request` to the Auth service (whatever its `service` says).
    QCoro::Task<AuthReply> send(BackendRequest request, RetryPolicy retry = {});

    QUrl root() const { return m_sender->root(Service::Auth); }

private:
    RequestSender* m_sender;
};

} // namespace velmora::backend
