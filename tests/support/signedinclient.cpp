#include "signedinclient.h"

#include "appconfig.h"
#include "backend/sessionmanager.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>

namespace velmora::testing {

SignedInClient::SignedInClient()
{
    clock.setAutoAdvance(true);
    backend::BackendClient::Options options;
    options.network = &network;
    options.clock = &clock;
    options.store = &store;
    options.contentVisible = false;
    options.appId = QString::fromUtf8(velmora::config::kAppId);
    options.version = QString::fromUtf8(velmora::config::kVersion);
    options.siteName = QString::fromUtf8(velmora::config::kSiteName);
    client =
        backend::BackendClient::create(server.url().toString(), QString::fromLatin1(kKey), options);
    QCoro::waitFor(client->sessions().waitUntilStarted());

    const QJsonObject token{{"access_token", QString::fromLatin1(kUserToken)},
                            {"token_type", "bearer"},
                            {"expires_in", 3600},
                            {"expires_at", double(clock.nowMs() / 1000 + 3600)},
                            {"refresh_token", "user-refresh-token"},
                            {"user", QJsonObject{{"id", kUserId}, {"email", "a@b.c"}}}};
    server.enqueue(ScriptedReply::json(200, QJsonDocument(token).toJson()));
    auto signIn = client->sessions().signInWithPassword("a@b.c", "secret-pw");
    const auto error = QCoro::waitFor(std::move(signIn));
    if (error)
        qFatal("sign-in against the scripted server failed");
    server.clearRequests();
}

} // namespace velmora::testing
