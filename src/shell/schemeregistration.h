#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace velmora::shell {

// What a registration ties together: the scheme, the program it starts and how it is described.
struct SchemeTarget
{
    QString scheme;      // "velmora"
    QString appId;       // the application identifier
    QString productName; // shown by desktops that list handlers
    QString executable;  // the program's full path
};

// Writes or removes the per-user association of the scheme with the program. Gives the system's
// error text on failure. Run at installation, never by the program itself.
std::optional<QString> registerScheme(const SchemeTarget& target);
std::optional<QString> unregisterScheme(const SchemeTarget& target);

// --- Windows: string values under HKEY_CURRENT_USER. ---

struct RegistryValue
{
    QString key;  // below HKEY_CURRENT_USER
    QString name; // empty for the key's default value
    QString data;
};

QString windowsSchemeKey(const QString& scheme);
// Drops a "\\?\" prefix when the path means the same without it.
QString withoutVerbatimPrefix(const QString& path);
// The program's path in one quoted argument, then the URL as the one argument after it.
QString windowsOpenCommand(const QString& executable);
QList<RegistryValue> windowsSchemeValues(const SchemeTarget& target);

// --- Linux and other freedesktop systems: a desktop entry in the user's data folder. ---

QString desktopEntryFileName(const QString& appId);
// One Exec argument for a path, quoted and escaped; nothing when the path cannot be written
// (control characters, and "%", which desktops do not read back alike).
std::optional<QString> desktopExecArgument(const QString& path);
std::optional<QString> desktopEntry(const SchemeTarget& target);

} // namespace velmora::shell
