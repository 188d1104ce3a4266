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
// error text on failure. Run at installation, never by the program itself. On freedesktop
// systems a program whose path is not plain is started through a link at launcherLinkPath()
// when that path is plain.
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
// One Exec argument for a path: as it is when it holds none of the characters the desktop-entry
// rules reserve, else quoted and escaped; nothing when the path cannot be written (control
// characters, and "%", which desktops do not read back alike).
std::optional<QString> desktopExecArgument(const QString& path);
// True when every launcher runs the path from an Exec line: xdg-open in its generic mode reads
// the program with a shell's `read` and `which` and so takes neither quotes, backslashes,
// white space nor wildcards.
bool isPlainProgramPath(const QString& path);
// Where a program whose path is not plain is linked from, in the user's data folder.
QString launcherLinkPath(const QString& dataHome, const SchemeTarget& target);
// The program the desktop entry names: the link when it helps, else the program itself.
QString desktopEntryProgram(const QString& dataHome, const SchemeTarget& target);
std::optional<QString> desktopEntry(const SchemeTarget& target);

} // namespace velmora::shell
