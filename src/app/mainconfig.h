#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

namespace velmora {

// The main window's settings; all fixed at build time.
struct MainWindowConfig
{
    QString label = QStringLiteral("main");
    QString title = QStringLiteral("Velmora");
    double width = 800.0;
    double height = 600.0;
    // Below this the sign-in card and the sidebar beside a conversation no longer fit.
    double minWidth = 560.0;
    double minHeight = 540.0;
    bool resizable = true;
    bool centered = false;
    bool decorations = true;
    bool visible = true;
    bool focused = true;
};

// Fixed settings of the desktop shell, built once at start.
struct AppConfig
{
    QString productName;
    QString version;
    QString identifier;
    MainWindowConfig mainWindow;
    QStringList deepLinkSchemes;

    static AppConfig fromBuild();

    // Per-user folder named after the identifier under the local application-data folder.
    QString dataFolder() const;
};

} // namespace velmora
