#include "signedinclient.h"

#include "appconfig.h"
#include "backend/sessionmanager.h"

#include <QCoroTask>
#include <QJsonDocument>

namespace velmora::testing {

ScriptedClient::ScriptedClient(const std::optional<Stored>& stored)
{
    clock.setAutoAdvance(true);
    if (stored) {
        const QJsonObject record = tokenAnswer(stored->userId, stored->email,
                                               QStringLiteral("stored-token"), stored->secondsLeft);
        // Where the client keeps the session of this backend.
        const QUrl url = server.url();
        store.setValue(url.authority(QUrl::FullyEncoded) + url.path() + QStringLiteral("/session"),
                       QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    }
    backend::BackendClient::Options options;
    options.network = &network;
    options.clock = &clock;
    options.store = &store;
    options.urlOpener = &opener;
    options.deepLinks = &links;
    options.contentVisible = false;
    options.appId = QString::fromUtf8(velmora::config::kAppId);
    options.version = QString::fromUtf8(velmora::config::kVersion);
    options.siteName = QString::fromUtf8(velmora::config::kSiteName);
    client =
        backend::BackendClient::create(server.url().toString(), QString::fromLatin1(kKey), options);
    if (stored && !store.value(client->sessions().sessionKey()))
        qFatal("ScriptedClient: the stored session is not where the client looks");
}

QJsonObject ScriptedClient::tokenAnswer(const QString& userId, const QString& email,
                                        const QString& accessToken, qint64 secondsLeft) const
{
    QJsonObject user{{"id", userId}};
    if (!email.isEmpty())
        user.insert("email", email);
    return QJsonObject{{"access_token", accessToken},
                       {"token_type", "bearer"},
                       {"expires_in", double(secondsLeft)},
                       {"expires_at", double(clock.nowMs() / 1000 + secondsLeft)},
                       {"refresh_token", accessToken + QStringLiteral("-refresh")},
                       {"user", user}};
}

SignedInClient::SignedInClient()
{
    QCoro::waitFor(client->sessions().waitUntilStarted());
    const QJsonObject token = tokenAnswer(QString::fromLatin1(kUserId), QStringLiteral("a@b.c"),
                                          QString::fromLatin1(kUserToken));
    server.enqueue(ScriptedReply::json(200, QJsonDocument(token).toJson()));
    auto signIn = client->sessions().signInWithPassword("a@b.c", "secret-pw");
    const auto error = QCoro::waitFor(std::move(signIn));
    if (error)
        qFatal("sign-in against the scripted server failed");
    server.clearRequests();
}

} // namespace velmora::testing
