/*
 * Builds what Windows and freedesktop systems need to open a URL scheme with this program, and
 * outside Windows also installs and removes it. The Windows functions only compute registry keys
 * and values; the caller writes them. On the other side registerScheme chooses a program path the
 * entry can hold, places or clears a launcher link, writes the desktop entry and then makes it the
 * default through xdg-mime. unregisterScheme undoes these steps. Functions returning an optional
 * error text return nothing on success.
 */
#include "shell/schemeregistration.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#ifndef Q_OS_WIN
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <cstdio>
#endif

namespace velmora::shell {

namespace {

// A component that Windows would read differently without the prefix: device names, a trailing
// dot or space, characters the normal path syntax reserves.
bool isPlainWindowsComponent(const QString& component)
{
    // A device name counts with any extension, so "NUL.txt" is caught as well as "nul", while
    // "COM10" is not.
    static const QRegularExpression reserved(
        QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    if (component.isEmpty() || component == u"." || component == u"..")
        return false;
    if (component.endsWith(u'.') || component.endsWith(u' '))
        return false;
    for (const QChar c : component) {
        if (c.unicode() < 0x20 || QStringView(u"<>:\"/|?*").contains(c))
            return false;
    }
    return !reserved.match(component).hasMatch();
}

bool isValidSchemeName(const QString& scheme)
{
    static const QRegularExpression re(QStringLiteral("^[a-z][a-z0-9+.-]*$"));
    return re.match(scheme).hasMatch();
}

// The identifier becomes a file name and a folder name. It cannot hold a slash or begin with a
// dot, so it cannot lead out of the folder it is joined to.
bool isValidAppId(const QString& appId)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
    return re.match(appId).hasMatch();
}

} // namespace

QString windowsSchemeKey(const QString& scheme)
{
    return QStringLiteral("Software\\Classes\\") + scheme;
}

// Shortens a path only where the plain form means the same, and otherwise returns it unchanged.
// "\\?\C:\Apps\x.exe" becomes "C:\Apps\x.exe", and "\\?\UNC\srv\share\x.exe" becomes
// "\\srv\share\x.exe". A second call on the result changes nothing, which windowsSchemeValues
// relies on when it passes a shortened path to windowsOpenCommand.
QString withoutVerbatimPrefix(const QString& path)
{
    const QString prefix = QStringLiteral("\\\\?\\");
    if (!path.startsWith(prefix))
        return path;
    const QString rest = path.mid(prefix.size());
    QString plain;
    QStringList components;
    if (rest.startsWith(QStringLiteral("UNC\\"), Qt::CaseInsensitive)) {
        plain = QStringLiteral("\\\\") + rest.mid(4);
        components = rest.mid(4).split(u'\\');
        if (components.size() < 3) // server, share and at least the file
            return path;
    } else {
        static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:\\\\"));
        // A prefixed path that names neither a share nor a drive letter, such as one by volume
        // identifier, has no plain form here and keeps its prefix.
        if (!drive.match(rest).hasMatch())
            return path;
        plain = rest;
        components = rest.mid(3).split(u'\\');
    }
    // Without the prefix a path must fit in MAX_PATH, terminator included.
    if (plain.size() >= 260)
        return path;
    // One unsuitable component keeps the whole prefix. An empty one, from a doubled or trailing
    // backslash, counts as unsuitable too.
    for (const QString& component : std::as_const(components)) {
        if (!isPlainWindowsComponent(component))
            return path;
    }
    return plain;
}

QString windowsOpenCommand(const QString& executable)
{
    // Both parts are quoted so that spaces in the program's path or in the URL do not split them.
    // "%1" is the place where Windows puts the URL.
    return u'"' + withoutVerbatimPrefix(executable) + QStringLiteral("\" \"%1\"");
}

// An empty value name stands for the key's default value. "URL Protocol" needs no data: its
// presence is what marks the key as a URL scheme.
QList<RegistryValue> windowsSchemeValues(const SchemeTarget& target)
{
    const QString key = windowsSchemeKey(target.scheme);
    const QString program = withoutVerbatimPrefix(target.executable);
    return {
        {key, QString(), QStringLiteral("URL:") + target.appId + QStringLiteral(" protocol")},
        {key, QStringLiteral("URL Protocol"), QString()},
        {key + QStringLiteral("\\DefaultIcon"), QString(), program + QStringLiteral(",0")},
        {key + QStringLiteral("\\shell\\open\\command"), QString(), windowsOpenCommand(program)},
    };
}

// The name depends on the application identifier alone, so registering again replaces the entry
// and unregisterScheme can find it without any record.
QString desktopEntryFileName(const QString& appId)
{
    return appId + QStringLiteral("-url-handler.desktop");
}

namespace {

// Characters that make an Exec argument need quotes, by the desktop-entry rules.
bool needsExecQuoting(const QString& path)
{
    return std::any_of(path.begin(), path.end(), [](QChar c) {
        return c.isSpace() || QStringView(u"\"'\\><~|&;$*?#`()").contains(c);
    });
}

} // namespace

// Returns the path ready for the Exec line, or nothing if it holds a control character or "%".
// "/opt/x" stays bare and "/opt/my app" only gains quotes. In "/opt/a$b" the dollar first gets one
// backslash, which the second pass doubles, giving "/opt/a\\$b" inside quotes.
std::optional<QString> desktopExecArgument(const QString& path)
{
    for (const QChar c : path) {
        // "%%" would be the escape, but GLib looks for the program before it undoes it.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == u'%')
            return std::nullopt;
    }
    if (!needsExecQuoting(path))
        return path;
    // Quoting rules of the Exec key, then the escapes of a string value (which come first when
    // the entry is read): a literal backslash inside quotes ends up as four.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : path) {
        if (QStringView(u"\"`$\\").contains(c))
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    // This pass must come after the quoting loop, since it also has to double the backslashes that
    // loop added.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return quoted;
}

bool isPlainProgramPath(const QString& path)
{
    // "[" is no reserved character, but the generic xdg-open's `which` would expand it.
    return desktopExecArgument(path).has_value() && !needsExecQuoting(path) && !path.contains(u'[');
}

QString launcherLinkPath(const QString& dataHome, const SchemeTarget& target)
{
    return dataHome + u'/' + target.appId + QStringLiteral("/launcher/") + target.scheme;
}

// Prefers a path that needs no quoting. "/opt/my app/x" is replaced by the launcher link, unless
// the data folder itself makes the link's path unsuitable; then the original is used, quoted.
QString desktopEntryProgram(const QString& dataHome, const SchemeTarget& target)
{
    // A path no entry can hold stays, to be refused as it is.
    if (isPlainProgramPath(target.executable) || !desktopExecArgument(target.executable))
        return target.executable;
    const QString link = launcherLinkPath(dataHome, target);
    return isPlainProgramPath(link) ? link : target.executable;
}

// Uses target.executable as given, so registerScheme must have put the link's path there first if
// a link is wanted.
std::optional<QString> desktopEntry(const SchemeTarget& target)
{
    const std::optional<QString> program = desktopExecArgument(target.executable);
    if (!program || !isValidSchemeName(target.scheme))
        return std::nullopt;
    QString name = target.productName;
    // Backslashes are doubled first; the other way round, the one in a new "\n" would be doubled
    // as well and the line break lost.
    name.replace(u'\\', QStringLiteral("\\\\")).replace(u'\n', QStringLiteral("\\n"));
    // %u: the one URL, as one argument.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Exec=%2 %u\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "MimeType=x-scheme-handler/%3;\n")
        .arg(name, *program, target.scheme);
}

#ifndef Q_OS_WIN

namespace {

QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString applicationsFolder()
{
    return dataHome() + QStringLiteral("/applications");
}

// Only a link we made is ever removed or replaced: anything else in its place stays.
std::optional<QString> removeLauncherLink(const QString& link)
{
    if (!QFileInfo(link).isSymLink())
        return std::nullopt;
    if (!QFile::remove(link))
        return link + QStringLiteral(": cannot be removed");
    QDir().rmdir(QFileInfo(link).path()); // only when empty
    return std::nullopt;
}

// Points the link at the program, replacing an older link in one step.
std::optional<QString> placeLauncherLink(const QString& link, const QString& program)
{
    const QFileInfo current(link);
    // exists() follows the link, so one whose program has gone reports false and passes on to be
    // replaced.
    if (current.exists() && !current.isSymLink())
        return link + QStringLiteral(" is in the way (not a link)");
    if (!QDir().mkpath(current.path()))
        return QStringLiteral("Cannot create ") + current.path();
    const QString fresh = link + QStringLiteral(".new");
    // A leftover from an interrupted run would make QFile::link fail, as it does not overwrite.
    QFile::remove(fresh);
    if (!QFile::link(program, fresh))
        return fresh + QStringLiteral(": cannot be created");
    // rename() swaps the new link in atomically, so the desktop entry never meets a moment without
    // one. QFile::rename would refuse because the target exists.
    if (std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()) !=
        0) {
        QFile::remove(fresh);
        return link + QStringLiteral(": cannot be replaced");
    }
    return std::nullopt;
}

// Runs a program directly (no shell) and gives its complaint when it fails.
std::optional<QString> runTool(const QString& program, const QStringList& arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return program + QStringLiteral(" was not found (it comes with xdg-utils)");
    QProcess process;
    process.start(path, arguments);
    // The call blocks for up to a minute. False covers both a program that did not start and one
    // that ran out of time; the second wait collects the killed process.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return program + QStringLiteral(": ") + process.errorString();
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString complaint = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return program + QStringLiteral(" failed") +
               (complaint.isEmpty() ? QString() : QStringLiteral(": ") + complaint);
    }
    return std::nullopt;
}

void refreshDesktopDatabase()
{
    // Only a cache for desktops that read it; the association stands without it.
    if (!QStandardPaths::findExecutable(QStringLiteral("update-desktop-database")).isEmpty())
        (void)runTool(QStringLiteral("update-desktop-database"), {applicationsFolder()});
}

// Takes our entry out of the scheme's lines in the user's mimeapps.list.
std::optional<QString> forgetDefault(const QString& fileName, const QString& mimeType)
{
    const QString listPath =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/mimeapps.list");
    QFile in(listPath);
    if (!in.exists())
        return std::nullopt;
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return listPath + QStringLiteral(": ") + in.errorString();
    const QStringList lines = QString::fromUtf8(in.readAll()).split(u'\n');
    in.close();

    QStringList kept;
    bool changed = false;
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0 || line.left(eq).trimmed() != mimeType) {
            kept << line;
            continue;
        }
        QStringList handlers = line.mid(eq + 1).split(u';', Qt::SkipEmptyParts);
        if (handlers.removeAll(fileName) == 0) {
            kept << line;
            continue;
        }
        changed = true;
        if (!handlers.isEmpty())
            kept << mimeType + u'=' + handlers.join(u';') + u';';
    }
    // Without a match the file is not rewritten at all.
    if (!changed)
        return std::nullopt;
    // QSaveFile writes to a temporary file and swaps it in on commit, so a failed write leaves the
    // user's list whole.
    QSaveFile out(listPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text) ||
        out.write(kept.join(u'\n').toUtf8()) < 0 || !out.commit())
        return listPath + QStringLiteral(": ") + out.errorString();
    return std::nullopt;
}

} // namespace

std::optional<QString> registerScheme(const SchemeTarget& target)
{
    if (!isValidAppId(target.appId))
        return QStringLiteral("The application identifier cannot name a file: ") + target.appId;
    SchemeTarget named = target;
    named.executable = desktopEntryProgram(dataHome(), target);
    // The entry is built before anything is written, so a path or scheme it cannot hold leaves the
    // disk untouched.
    const std::optional<QString> entry = desktopEntry(named);
    if (!entry)
        return QStringLiteral("The program's path cannot be written into a desktop entry (it holds "
                              "a control character or %)");
    const QString link = launcherLinkPath(dataHome(), target);
    // If the entry will name the link, it must exist first; otherwise a link from an earlier
    // registration is no longer needed and is cleared away.
    if (const std::optional<QString> error = named.executable == link
                                                 ? placeLauncherLink(link, target.executable)
                                                 : removeLauncherLink(link))
        return error;

    const QString folder = applicationsFolder();
    if (!QDir().mkpath(folder))
        return QStringLiteral("Cannot create ") + folder;
    const QString fileName = desktopEntryFileName(target.appId);
    QSaveFile file(folder + u'/' + fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(entry->toUtf8()) < 0 ||
        !file.commit())
        return file.fileName() + QStringLiteral(": ") + file.errorString();

    refreshDesktopDatabase();
    // Comes last because xdg-mime refers to the entry by file name, so that file must already be
    // in place. If this step fails, the entry and the link stay.
    return runTool(
        QStringLiteral("xdg-mime"),
        {QStringLiteral("default"), fileName, QStringLiteral("x-scheme-handler/") + target.scheme});
}

std::optional<QString> unregisterScheme(const SchemeTarget& target)
{
    if (!isValidAppId(target.appId) || !isValidSchemeName(target.scheme))
        return QStringLiteral("Nothing of that name can have been registered");
    const QString fileName = desktopEntryFileName(target.appId);
    QFile file(applicationsFolder() + u'/' + fileName);
    // A missing entry is no error, so unregistering can be repeated. If removal fails the function
    // stops here, keeping the link that the remaining entry may still point to.
    if (file.exists() && !file.remove())
        return file.fileName() + QStringLiteral(": ") + file.errorString();
    std::optional<QString> error =
        forgetDefault(fileName, QStringLiteral("x-scheme-handler/") + target.scheme);
    refreshDesktopDatabase();
    // The link is removed even when the list could not be changed; the first error is the one
    // reported.
    if (std::optional<QString> linkError = removeLauncherLink(launcherLinkPath(dataHome(), target));
        linkError && !error)
        error = linkError;
    return error;
}

#endif

} // namespace velmora::shell
