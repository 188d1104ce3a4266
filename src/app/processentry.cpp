/*
 * Builds the application object under a message handler that holds Qt's messages back, then
 * replays them and runs the application. g_starting marks the phase: while it is true, messages
 * gather in g_held, and a fatal one adds the warnings and errors among them to its line;
 * startRunning ends the phase. The handler must be installed before the application object is
 * made, or messages from its construction would not be held.
 */
#include "app/processentry.h"

#include <QGuiApplication>
#include <QMutex>
#include <QStringList>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace velmora {

namespace {

struct HeldMessage
{
    QtMsgType type;
    QByteArray category;
    QString text;
};

QtMessageHandler g_previous = nullptr;
std::atomic<bool> g_starting = true;
QMutex g_heldLock;
std::vector<HeldMessage> g_held; // what Qt said while the application object was being built

QString oneLine(const QString& text)
{
    return text.section(u'\n', 0, 0).simplified();
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        QString line = oneLine(text);
        if (g_starting) {
            // A held warning "no plugin" and the fatal text "aborted" give "cannot start the
            // window shell: aborted (no plugin)".
            line = QStringLiteral("cannot start the window shell: ") + line;
            QMutexLocker lock(&g_heldLock);
            QStringList causes;
            for (const HeldMessage& held : g_held) {
                if (held.type != QtDebugMsg && held.type != QtInfoMsg)
                    causes << oneLine(held.text);
            }
            if (!causes.isEmpty())
                line += QStringLiteral(" (") + causes.join(QStringLiteral("; ")) + u')';
        }
        std::fprintf(stderr, "velmora: %s\n", qUtf8Printable(line));
        // _Exit runs no destructors or exit handlers and need not flush streams, so the line is
        // flushed by hand.
        std::fflush(stderr);
        std::_Exit(kStartupFailureStatus);
    }
    if (g_starting) {
        // Held back: when start-up fails they become part of its one line.
        QMutexLocker lock(&g_heldLock);
        g_held.push_back({type, QByteArray(context.category ? context.category : ""), text});
        return;
    }
    if (g_previous)
        g_previous(type, context, text);
}

void startRunning()
{
    std::vector<HeldMessage> held;
    {
        QMutexLocker lock(&g_heldLock);
        held.swap(g_held);
        g_starting = false;
    }
    for (const HeldMessage& message : held) {
        // Only the category was kept from the first context, so file, line and function are blank
        // in the replay.
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        if (g_previous)
            g_previous(message.type, context, message.text);
    }
}

QStringList argumentsAsGiven(int argc, char** argv)
{
#ifdef Q_OS_WIN
    // Qt reads the wide command line itself; it dropped nothing, as it saw no options.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return QCoreApplication::arguments();
#else
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
#endif
}

} // namespace

int runProcess(int argc, char** argv, const StartupHooks& hooks)
{
    g_previous = qInstallMessageHandler(handleMessage);
    static char fallbackName[] = "velmora";
    // Qt refers to the count and the array for as long as the application object lives, so both
    // are declared before it and outlive it.
    int qtArgc = 1;
    char* qtArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    startRunning();
    const int status = runApplication(app, argumentsAsGiven(argc, argv), hooks);
    return status;
}

} // namespace velmora
