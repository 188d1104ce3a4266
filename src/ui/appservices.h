#pragma once

#include <QString>

class QWindow;

namespace velmora::backend {
class BackendClient;
class DeepLinkSource;
class UrlOpener;
} // namespace velmora::backend

namespace velmora::ui {

class AuthService;

// The program's own services for the views: the one backend client, made on first use from the
// build's settings with the host services that start-up handed over. Tests never use these; they
// give each view its services directly.
class AppServices
{
public:
    struct Host
    {
        backend::UrlOpener* urlOpener = nullptr;      // without it Google sign-in cannot start
        backend::DeepLinkSource* deepLinks = nullptr; // without it no sign-in callback arrives
        QWindow* window = nullptr;                    // refreshes run while its content shows
        QString backendUrl;                           // the build's backend when empty
        QString backendPublicKey;                     // the build's key when empty
        // Who the program is, for the backend client.
        QString appId;
        QString version;
        QString siteName;
        QString authRedirectUrl;
    };

    // Called by start-up before the root loads. The services must live as long as the program.
    static void setHost(const Host& host);
    // Deletes the backend client and forgets the host; start-up calls it before the host goes.
    static void reset();

    // The one backend client; null when the build's settings fail its checks (then the reason
    // has been logged).
    static backend::BackendClient* backend();
    // Its session, as the sign-in screen and the root use it; null without a backend client.
    static AuthService* auth();
};

} // namespace velmora::ui
