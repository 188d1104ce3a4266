#pragma once

#include "backend/backendclient.h"
#include "backend/secretstore.h"
#include "countingnetwork.h"
#include "manualclock.h"
#include "scriptedserver.h"
#include "testhost.h"

#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

namespace velmora::testing {

// A backend client against a scripted server, with a manual clock, a memory store, and test deep
// links and browser. Signed out, unless the store holds a session when the client starts.
struct ScriptedClient
{
    static constexpr char kKey[] = "eyJhbGciOiJIUzI1NiJ9.eyJyb2xlIjoiYW5vbiJ9.c2lnbmF0dXJl";

    ScriptedServer server;
    ManualClock clock;
    backend::MemorySecretStore store;
    CountingNetwork network;
    TestDeepLinks links;
    RecordingOpener opener;
    std::unique_ptr<backend::BackendClient> client;

    // A session the store holds when the client starts.
    struct Stored
    {
        QString userId;
        QString email;
        qint64 secondsLeft = 3600; // none or less: start-up must refresh it first
    };
    explicit ScriptedClient(const std::optional<Stored>& stored = std::nullopt);

    // The Auth service's token answer for this user, expiring `secondsLeft` from now; an empty
    // e-mail gives a user without one.
    QJsonObject tokenAnswer(const QString& userId, const QString& email, const QString& accessToken,
                            qint64 secondsLeft = 3600) const;
};

// A backend client signed in as user "u-1" against a scripted server, with the sign-in request
// already cleared from the server's record.
struct SignedInClient : ScriptedClient
{
    static constexpr char kUserToken[] = "user-access-token";
    static constexpr char kUserId[] = "u-1";

    SignedInClient();
};

} // namespace velmora::testing
