/*
 * Keeps one process-wide state and builds the backend client from it on the first request, then
 * the auth service on top of that client's sessions. setHost has to come before the first call of
 * backend() or auth(), because the host's values are copied into the client's options only once.
 * After reset() the state is as at the start, so a new host can be set and creation tried again.
 */
#include "appservices.h"

#include "appconfig.h"
#include "backendclient.h"
#include "sessionauthservice.h"
#include "sessionmanager.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>

namespace velmora::ui {

Q_LOGGING_CATEGORY(lcServices, "velmora.ui")

namespace {

struct State
{
    AppServices::Host host;
    // Set before creation is tried, so a failure is neither retried nor logged again: later calls
    // return the null client until reset().
    bool attempted = false;
    // Owned by the application object, so that they go before it does.
    QPointer<backend::BackendClient> client;
    QPointer<AuthService> auth;
};

State& state()
{
    static State s;
    return s;
}

} // namespace

void AppServices::setHost(const Host& host)
{
    state().host = host;
}

void AppServices::reset()
{
    State& s = state();
    // The auth service works on the client's sessions, so it goes first. Deleting null does
    // nothing, which covers services that were not made.
    delete s.auth.data();
    delete s.client.data();
    s = State{};
}

backend::BackendClient* AppServices::backend()
{
    State& s = state();
    if (s.attempted)
        return s.client;
    s.attempted = true;

    backend::BackendClient::Options options;
    options.urlOpener = s.host.urlOpener;
    options.deepLinks = s.host.deepLinks;
    options.appId = s.host.appId;
    options.version = s.host.version;
    options.siteName = s.host.siteName;
    options.authRedirectUrl = s.host.authRedirectUrl;
    QString configurationError;
    // The address and the key fall back separately: a host that sets only backendUrl still gets
    // config::kBackendPublicKey.
    const QString url =
        s.host.backendUrl.isEmpty() ? QString::fromUtf8(config::kBackendUrl) : s.host.backendUrl;
    const QString key = s.host.backendPublicKey.isEmpty()
                            ? QString::fromUtf8(config::kBackendPublicKey)
                            : s.host.backendPublicKey;
    std::unique_ptr<backend::BackendClient> client =
        backend::BackendClient::create(url, key, std::move(options), &configurationError);
    if (!client) {
        qCWarning(lcServices) << "no backend:" << configurationError;
        return nullptr;
    }
    // The application becomes the owner before release() gives up the unique_ptr's hold.
    client->setParent(QCoreApplication::instance());
    if (s.host.window)
        client->sessions().followWindow(s.host.window);
    s.client = client.release();
    return s.client;
}

AuthService* AppServices::auth()
{
    State& s = state();
    if (!s.auth) {
        if (backend::BackendClient* client = backend())
            s.auth = new SessionAuthService(client->sessions(), client);
    }
    return s.auth;
}

} // namespace velmora::ui
