// velmora-scheme register|unregister [path-to-program]
// Ties the velmora: URL scheme to the program for the current user, or removes that tie.
// Without a path, the program beside this tool is meant (an installed layout), or, when the tool
// runs where the build put it, the program of the same build.

#include "shell/schemeregistration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

int usage()
{
    std::fputs("usage: velmora-scheme register|unregister [path-to-program]\n", stderr);
    return kUsage;
}

QString defaultProgram()
{
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("velmora.exe");
#else
    const QString name = QStringLiteral("velmora");
#endif
    const QString here = QCoreApplication::applicationDirPath();
    const QString beside = QDir(here).filePath(name);
    if (QFileInfo(beside).isFile())
        return beside;
    const QFileInfo buildDir(QStringLiteral(VELMORA_BUILD_TOOL_DIR));
    if (buildDir.exists() && QFileInfo(here).canonicalFilePath() == buildDir.canonicalFilePath())
        return QStringLiteral(VELMORA_BUILD_PROGRAM);
    return beside;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.size() > 2)
        return usage();
    const QString action = args.at(0);
    if (action != u"register" && action != u"unregister")
        return usage();

    const QFileInfo program(args.size() == 2 ? args.at(1) : defaultProgram());
    if (action == u"register" && !(program.isFile() && program.isExecutable())) {
        std::fprintf(stderr, "velmora-scheme: no program at %s\n",
                     qUtf8Printable(program.absoluteFilePath()));
        return kFailed;
    }

    const velmora::shell::SchemeTarget target{
        // The one scheme the program takes; see LaunchSettings.
        QStringLiteral("velmora"), QStringLiteral(VELMORA_APP_ID), QStringLiteral("Velmora"),
        QDir::toNativeSeparators(program.absoluteFilePath())};
    const std::optional<QString> error = action == u"register"
                                             ? velmora::shell::registerScheme(target)
                                             : velmora::shell::unregisterScheme(target);
    if (error) {
        std::fprintf(stderr, "velmora-scheme: %s\n", qUtf8Printable(*error));
        return kFailed;
    }
#ifndef Q_OS_WIN
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (action == u"register" &&
        !velmora::shell::isPlainProgramPath(velmora::shell::desktopEntryProgram(dataHome, target)))
        std::fputs("velmora-scheme: note: the desktop entry names the program in quotes; GLib's "
                   "and KDE's launchers read them, xdg-open on a desktop it does not recognise "
                   "does not\n",
                   stderr);
#endif
    return 0;
}
