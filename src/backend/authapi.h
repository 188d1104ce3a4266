#pragma once

#include "backend/httptransport.h"
#include "backend/session.h"

#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include <QCoroTask>
#endif
#include <QJsonValue>
#include <QUrl>
#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace velmora::backend {

// Turns a failed Auth answer (or no answer) into an AuthError: transient for no answer and
// 5xx/52x statuses, otherwise a refusal with the server's message and code.
AuthError mapAuthFailure(const HttpResponse& response);

struct AuthReply
{
    QJsonValue json; // the parsed answer of a success (undefined when not read)
    std::optional<AuthError> error;
    bool ok() const { return !error; }
};

// Requests to the Auth service, with its headers.
class AuthApi
{
public:
    AuthApi(QNetworkAccessManager* network, QUrl authRoot, QString publicKey,
            std::chrono::milliseconds timeout);

    // POST to `path` below the Auth root. `bearer` replaces the public key in Authorization.
    // With `readAnswer` false a success's body is not parsed.
    QCoro::Task<AuthReply> post(QString path, QList<QPair<QString, QString>> query,
                                std::optional<QByteArray> body, QString bearer = {},
                                bool readAnswer = true);

    const QUrl& root() const { return m_root; }

private:
    QNetworkAccessManager* m_network;
    QUrl m_root;
    QString m_publicKey;
    std::chrono::milliseconds m_timeout;
};

} // namespace velmora::backend
