#pragma once

#include "app/launchsettings.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class QGuiApplication;
class QQuickView;

namespace velmora::shell {
class HostServices;
}

namespace velmora {

// Lets a test or benchmark watch start-up without the program taking options.
struct StartupHooks
{
    QUrl rootOverride;                                        // load this instead of the app root
    std::function<void(shell::HostServices&)> onHostServices; // registered, no window yet
    std::function<void(QQuickView&)> onWindowCreated;         // before the root loads
    std::function<void(QQuickView&)> onFirstFrame;            // after the first frame was swapped
    QString backendUrl;       // another backend than the build's (a test's devstack)
    QString backendPublicKey; // with its key
    // How long the window may stay hidden while the root waits for the stored session.
    int showAtLatestMs = 250;
};

// Runs start-up and the event loop; returns the process exit status (0 on close, 101 when the
// window or its root cannot be created). `arguments` is the command line as given, the program
// first; only the deep-link intake reads it. A process started with a deep link while another
// instance of this user runs hands the link over and returns 0 without a window.
int runApplication(QGuiApplication& app, const QStringList& arguments,
                   const StartupHooks& hooks = {});

inline constexpr int kStartupFailureStatus = 101;

} // namespace velmora
