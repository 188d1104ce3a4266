// velmora-scheme register|unregister [path-to-program]
// Ties the velmora: URL scheme to the program for the current user, or removes that tie.
// Without a path, the program beside this tool is meant.

#include "schemeregistration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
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
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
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
        // The one scheme the program takes; see AppConfig.
        QStringLiteral("velmora"), QStringLiteral(VELMORA_APP_ID), QStringLiteral("Velmora"),
        QDir::toNativeSeparators(program.absoluteFilePath())};
    const std::optional<QString> error = action == u"register"
                                             ? velmora::shell::registerScheme(target)
                                             : velmora::shell::unregisterScheme(target);
    if (error) {
        std::fprintf(stderr, "velmora-scheme: %s\n", qUtf8Printable(*error));
        return kFailed;
    }
    return 0;
}
