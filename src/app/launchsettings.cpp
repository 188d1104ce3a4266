/*
 * Fills the start-up settings from the build's constants and derives the per-user data path from
 * the identifier.
 */
#include "app/launchsettings.h"

#include "appconfig.h"

#include <QStandardPaths>

namespace velmora {

LaunchSettings LaunchSettings::fromBuild()
{
    LaunchSettings config;
    config.productName = QString::fromUtf8(config::kProductName);
    config.version = QString::fromUtf8(config::kVersion);
    config.identifier = QString::fromUtf8(config::kAppId);
    // Copied from productName, which must be set by now; the sizes and the focus flag keep their
    // WindowSettings defaults.
    config.window.title = config.productName;
    config.deepLinkSchemes = {QStringLiteral("velmora")};
    return config;
}

QString LaunchSettings::dataFolder() const
{
    // GenericDataLocation is LocalAppData on Windows and ~/.local/share on Linux.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/' +
           identifier;
}

} // namespace velmora
