#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// The main window's size and title; all fixed at build time.
struct WindowSettings
{
    QString title = QStringLiteral("Velmora");
    double width = 800.0;
    double height = 600.0;
    // Below this the sign-in card and the sidebar beside a conversation no longer fit.
    double minWidth = 560.0;
    double minHeight = 540.0;
    bool focused = true;
};

// What start-up needs to know of the program, built once from the build's settings.
struct LaunchSettings
{
    QString productName;
    QString version;
    QString identifier;
    WindowSettings window;
    QStringList deepLinkSchemes;

    static LaunchSettings fromBuild();

    // Per-user folder named after the identifier under the local application-data folder.
    QString dataFolder() const;
};

} // namespace velmora
