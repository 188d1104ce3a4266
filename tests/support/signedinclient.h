#pragma once

#include "backend/backendclient.h"
#include "backend/secretstore.h"
#include "manualclock.h"
#include "scriptedserver.h"

#include <QNetworkAccessManager>
#include <memory>

namespace velmora::testing {

// A backend client signed in as user "u-1" against a scripted server, with the sign-in request
// already cleared from the server's record.
struct SignedInClient
{
    static constexpr char kKey[] = "eyJhbGciOiJIUzI1NiJ9.eyJyb2xlIjoiYW5vbiJ9.c2lnbmF0dXJl";
    static constexpr char kUserToken[] = "user-access-token";
    static constexpr char kUserId[] = "u-1";

    ScriptedServer server;
    ManualClock clock;
    backend::MemorySecretStore store;
    QNetworkAccessManager network;
    std::unique_ptr<backend::BackendClient> client;

    SignedInClient();
};

} // namespace velmora::testing
