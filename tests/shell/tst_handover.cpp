#include "shell/singleinstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <list>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora::shell;

namespace {

constexpr int kWaitMs = 60000; // generous: only a hang should ever reach it

// One running process of the program (or of the test peer), with its output split into lines.
class Instance
{
public:
    Instance(const QString& program, const QStringList& args, const QString& runtimeDir)
        : Instance(program, args, environment(runtimeDir))
    {}
    // The environment has to be set before start(), which hands it to the child. start() does not
    // wait, so a program that cannot be run is noticed only by the wait that follows.
    Instance(const QString& program, const QStringList& args, const QProcessEnvironment& env)
    {
        m_process.setProcessEnvironment(env);
        m_process.start(program, args);
    }
    // Instances given the same folder share a socket, and a fresh temporary folder keeps them
    // apart from a copy the developer has running. The rest of the system's environment is kept;
    // the two Qt settings let windows render without a display or a GPU.
    static QProcessEnvironment environment(const QString& runtimeDir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtimeDir);
        env.insert("XDG_DATA_HOME", runtimeDir + "/data");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_QUICK_BACKEND", "software");
        return env;
    }
    // A test that fails half-way returns early, so the process may still be running here. Tests
    // declare the temporary folder before the instance; it is then destroyed after it, when the
    // process no longer uses the folder.
    ~Instance()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
    }

    QProcess& process() { return m_process; }

    // Gives the whole output since the start, not just what is new, so a line can be looked for
    // again or counted later. An unfinished last line is included as it stands: "ready null\nrec"
    // gives "ready null" and "rec", and the second matches once the rest has arrived.
    QStringList lines()
    {
        m_buffer += m_process.readAllStandardOutput();
        QStringList out;
        for (const QByteArray& line : m_buffer.split('\n'))
            if (!line.isEmpty())
                out << QString::fromUtf8(line);
        return out;
    }

    // Waits for a line, keeping the event loop of the test running meanwhile.
    bool waitForLine(const QString& line)
    {
        // The condition is tried again as events are handled, and a line printed before the call
        // counts at once. To wait for a second copy of the same line, count the lines instead.
        return QTest::qWaitFor([&] { return lines().contains(line); }, kWaitMs);
    }

    // waitForFinished gives false for a process already known to have ended, so call this once,
    // before the event loop has had a chance to notice the end. It blocks this thread, which does
    // not hold up a listener in another process.
    bool finishes() { return m_process.waitForFinished(kWaitMs); }

private:
    QProcess m_process;
    QByteArray m_buffer;
};

QString program()
{
    return QStringLiteral(VELMORA_PROGRAM);
}

// What the peer prints for a one-link list.
QString readyLine(const QString& link)
{
    return QStringLiteral("ready [\"%1\"]").arg(link);
}
QString receivedLine(const QString& link)
{
    return QStringLiteral("received [\"%1\"]").arg(link);
}
QString peer()
{
    return QStringLiteral(VELMORA_HANDOVER_PEER);
}

// Runs a desktop's launcher to completion in a process group of its own, so that whatever it
// started is ended when the launcher object goes, even when the test fails half-way.
class Launcher
{
public:
    // What it prints goes to a file: a pipe would be closed when the launcher ends, and the
    // program it started would die writing to it.
    Launcher(const QProcessEnvironment& env, const QString& errorFile) : m_errorFile(errorFile)
    {
        m_process.setProcessEnvironment(env);
        // This runs in the child between fork and exec. It makes the child the leader of a new
        // process group whose id is the child's own pid; processes it starts join that group
        // unless they leave it themselves.
        m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(errorFile);
    }
    ~Launcher()
    {
        if (m_process.processId() > 0)
            ::kill(-pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(kWaitMs);
    }
    // True means only that the launcher ended in time and was not killed by a signal. Whether it
    // succeeded is a separate question for exitCode().
    bool run(const QString& program, const QStringList& args)
    {
        m_process.start(program, args);
        return m_process.waitForFinished(kWaitMs) && m_process.exitStatus() == QProcess::NormalExit;
    }
    int exitCode() const { return m_process.exitCode(); }
    // Read this after run() has returned, when the launcher has written its messages. A file that
    // cannot be opened reads as no messages.
    QString errors() const
    {
        QFile file(m_errorFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QString m_errorFile;
    QProcess m_process;
};

// handOverLink blocks, so it runs beside the event loop that serves the other end.
bool handOverFromAnotherThread(const QString& socketName, const QString& link)
{
    bool result = false;
    // The lambda writes to a local variable of this function by reference, so the thread must have
    // ended before the function reads the result.
    std::unique_ptr<QThread> thread(
        QThread::create([&] { result = handOverLink(socketName, link); }));
    thread->start();
    // qWaitFor keeps handling events, which lets a server living in this thread accept the
    // connection and reply. Calling handOverLink here directly would block the very loop it waits
    // for.
    if (!QTest::qWaitFor([&] { return thread->isFinished(); }, kWaitMs))
        return false;
    thread->wait();
    return result;
}

} // namespace

// Every test makes its own temporary folder, and those that change this process's environment put
// it back, so tests do not depend on their order. A slot ending in _data supplies the rows for the
// slot of the same name without that ending.
class TestHandover : public QObject
{
    Q_OBJECT
private slots:
    void linkReachesTheRunningInstance()
    {
        QTemporaryDir runtime;
        Instance first(peer(), {"velmora://auth-callback?code=abc"}, runtime.path());
        // Nobody listened: the first becomes the running instance and keeps its link.
        QVERIFY(first.waitForLine(readyLine("velmora://auth-callback?code=abc")));
        // A link from the instance's own command line belongs to the ready line alone. Announcing
        // it as received too would make the user interface handle it twice.
        QVERIFY(!first.lines().join('\n').contains("received"));

        Instance second(program(), {"velmora://auth-callback?error=access_denied"}, runtime.path());
        QVERIFY(second.finishes()); // no window kept it open
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY(first.waitForLine(receivedLine("velmora://auth-callback?error=access_denied")));

        Instance third(program(), {"VELMORA://auth-callback?code=XYZ"}, runtime.path());
        QVERIFY(third.finishes());
        QCOMPARE(third.process().exitCode(), 0);
        QVERIFY(first.waitForLine(receivedLine("velmora://auth-callback?code=XYZ")));
    }

    void startWithoutLinkIsAnIndependentInstance()
    {
        QTemporaryDir runtime;
        Instance first(peer(), {}, runtime.path());
        QVERIFY(first.waitForLine("ready null"));
        Instance second(peer(), {}, runtime.path());
        QVERIFY(second.waitForLine("ready null")); // its own window, still running
        QCOMPARE(second.process().state(), QProcess::Running);

        // Links still go to the first.
        Instance linked(program(), {"velmora://auth-callback?code=1"}, runtime.path());
        QVERIFY(linked.finishes());
        QCOMPARE(linked.process().exitCode(), 0);
        QVERIFY(first.waitForLine(receivedLine("velmora://auth-callback?code=1")));
        // Checked after the first has reported the link, when the hand-over is complete, so that
        // silence from the second means something.
        QVERIFY(!second.lines().join('\n').contains("received"));
    }

    void instanceThatDiedLeavesNothingInTheWay()
    {
        QTemporaryDir runtime;
        {
            Instance crashed(peer(), {}, runtime.path());
            QVERIFY(crashed.waitForLine("ready null"));
            crashed.process().kill(); // its socket file stays behind
            QVERIFY(crashed.finishes());
        }
        // The socket file exists but no process answers on it. This instance must take that for
        // nobody listening, keep its own link and put a working socket in the file's place; the
        // link sent next proves the last part.
        Instance next(peer(), {"velmora://auth-callback?code=2"}, runtime.path());
        QVERIFY(next.waitForLine(readyLine("velmora://auth-callback?code=2")));
        Instance linked(program(), {"velmora://auth-callback?code=3"}, runtime.path());
        QVERIFY(linked.finishes());
        QCOMPARE(linked.process().exitCode(), 0);
        QVERIFY(next.waitForLine(receivedLine("velmora://auth-callback?code=3")));
    }

    // Qt reads no options: its own would take a link's place, retitle or resize the window.
    void qtTakesNoOptionsFromTheCommandLine_data()
    {
        QTest::addColumn<QStringList>("args");

        QTest::newRow("-reverse before a link")
            << QStringList{"-reverse", "velmora://auth-callback?code=r"};
        QTest::newRow("a link before -reverse")
            << QStringList{"velmora://auth-callback?code=r", "-reverse"};
        QTest::newRow("-qwindowtitle") << QStringList{"-qwindowtitle", "Other"};
        QTest::newRow("-qwindowgeometry") << QStringList{"-qwindowgeometry", "300x200+5+5"};
    }

    void qtTakesNoOptionsFromTheCommandLine()
    {
        QFETCH(QStringList, args);
        QTemporaryDir runtime;
        Instance instance(peer(), args, runtime.path());
        // The peer reports null even in the rows that contain a link: a link accompanied by
        // another argument is not taken as one.
        QVERIFY2(instance.waitForLine("ready null"), qPrintable(instance.lines().join('\n')));
        // No wait is needed, as the peer prints its window line before the ready line. Had Qt read
        // the options, -reverse would turn ltr into rtl, and the geometry row would give 300x200.
        QVERIFY2(instance.lines().contains("window Velmora 800x600 ltr"),
                 qPrintable(instance.lines().join('\n')));
    }

    // Without a display Qt gives up inside the application object; that ends like every other
    // failure to start: one line, status 101.
    void noDisplayEndsWithOneLineAnd101()
    {
        QTemporaryDir runtime;
        // Instance::environment is not used here because it selects the offscreen platform, which
        // starts without a display. Asking for xcb and removing both display variables makes the
        // platform fail to load.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("XDG_DATA_HOME", runtime.path() + "/data");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QUICK_BACKEND");
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program(), {});
        QVERIFY(process.waitForFinished(kWaitMs));
        // Qt's own way out is qFatal, which aborts and would be reported as a crash. A normal exit
        // shows that the program turned the failure into its own status.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 101);
        const QByteArray err = process.readAllStandardError();
        // One newline in total, together with the check below that it comes last, means exactly
        // one complete line.
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.startsWith("velmora: cannot start the window shell: "), err.constData());
        QVERIFY(err.endsWith('\n'));
    }

    void serverTakesTheLinkAndConfirms()
    {
        QTemporaryDir dir;
        // A full path is used as it is for the socket, so the file lands in this test's folder.
        // Server and client have to be given the same one.
        const QString name = dir.filePath("handover");
        QStringList taken;
        SingleInstanceServer server(name, [&](const QString& link) { taken << link; });
        QVERIFY(server.listen());
        // The é checks that text outside ASCII survives the trip through the socket unchanged.
        QVERIFY(handOverFromAnotherThread(name, QString::fromUtf8("velmora://a?é")));
        // Compared without another wait: by the time the sender is told of success, the callback
        // must already have been given the link.
        QCOMPARE(taken, QStringList{QString::fromUtf8("velmora://a?é")});
    }

    void socketIsForThisUserOnly()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath("handover");
        SingleInstanceServer server(name, [](const QString&) {});
        QVERIFY(server.listen());
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
        // Only the group's and others' bits are compared, and all six must be clear. The owner's
        // bits are left open.
        QCOMPARE(QFileInfo(name).permissions() & others, QFileDevice::Permissions());
    }

    void secondServerLeavesTheSocketToTheFirst()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath("handover");
        QStringList first, second;
        SingleInstanceServer a(name, [&](const QString& link) { first << link; });
        SingleInstanceServer b(name, [&](const QString& link) { second << link; });
        QVERIFY(a.listen());
        // The second server must fail without removing or replacing the socket file, or the link
        // sent below would no longer reach the first.
        QVERIFY(!b.listen());
        QVERIFY(handOverFromAnotherThread(name, "velmora://x"));
        QCOMPARE(first, QStringList{"velmora://x"});
        QVERIFY(second.isEmpty());
    }

    void garbageGetsNoAnswer()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath("handover");
        int calls = 0;
        SingleInstanceServer server(name, [&](const QString&) { ++calls; });
        QVERIFY(server.listen());

        QByteArray answer;
        bool closed = false;
        // The client uses blocking socket calls, so it gets a thread of its own while this thread
        // serves it.
        std::unique_ptr<QThread> client(QThread::create([&] {
            QLocalSocket socket;
            socket.connectToServer(name);
            if (!socket.waitForConnected(kWaitMs))
                return;
            socket.write("GET / HTTP/1.1\r\n\r\n");
            socket.waitForBytesWritten(kWaitMs);
            // Runs until the server ends the connection. Anything it sent meanwhile stays in the
            // socket's buffer and is read in one go afterwards.
            while (socket.state() == QLocalSocket::ConnectedState)
                socket.waitForReadyRead(kWaitMs);
            answer = socket.readAll();
            closed = true;
        }));
        client->start();
        QVERIFY(QTest::qWaitFor([&] { return client->isFinished(); }, kWaitMs));
        client->wait();
        // An empty answer alone would prove nothing, since a client that never connected has one
        // too. This flag is set only after the connection was made and then closed.
        QVERIFY(closed);
        QCOMPARE(answer, QByteArray());
        QCOMPARE(calls, 0);
    }

    // A link opened the way a browser opens it, through the desktop's launcher and the entry our
    // tool registered, reaches the running instance once.
    void launcherHandsTheLinkOverOnce_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("folder"); // empty: the build's program, found by the tool

        QTest::newRow("xdg-open, generic mode") << "xdg-open"
                                                << "";
        QTest::newRow("xdg-open, generic mode, folder with spaces") << "xdg-open"
                                                                    << "My Apps";
        QTest::newRow("gio open") << "gio"
                                  << "";
        QTest::newRow("gio open, folder with spaces") << "gio"
                                                      << "My Apps";
    }
    void launcherHandsTheLinkOverOnce()
    {
        QFETCH(QString, opener);
        QFETCH(QString, folder);
        const QString openerPath = QStandardPaths::findExecutable(opener);
        if (openerPath.isEmpty() || QStandardPaths::findExecutable("xdg-mime").isEmpty())
            QSKIP("needs xdg-utils and gio (libglib2.0-bin)");

        QTemporaryDir root;
        const QString home = root.filePath("home");
        const QString runtime = root.filePath("run");
        QVERIFY(QDir().mkpath(home) && QDir().mkpath(runtime) &&
                QDir().mkpath(root.filePath("share")) && QDir().mkpath(root.filePath("etc")));
        // mkpath leaves the mode to the umask. A runtime folder is expected to be its owner's
        // alone, so it is set to 0700.
        QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner));

        // A session no desktop is detected in, with nothing of the machine's user in it.
        QProcessEnvironment env = Instance::environment(runtime);
        for (const char* name :
             {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
              "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
              "LXQT_SESSION_CONFIG", "DESKTOP", "WAYLAND_DISPLAY"})
            env.remove(name);
        env.insert("HOME", home);
        // This replaces the data folder set by Instance::environment. With the search folders
        // below empty, the entry registered by the tool is the only one a launcher can find.
        env.insert("XDG_DATA_HOME", home + "/.local/share");
        env.insert("XDG_CONFIG_HOME", home + "/.config");
        env.insert("XDG_DATA_DIRS", root.filePath("share"));
        env.insert("XDG_CONFIG_DIRS", root.filePath("etc"));

        QString program = QStringLiteral(VELMORA_PROGRAM);
        QStringList registerArgs{"register"};
        if (!folder.isEmpty()) {
            QVERIFY(QDir().mkpath(root.filePath(folder)));
            // A link to the program in a folder such as "My Apps" gives a path with a space, which
            // has to survive being written to the desktop entry and read back by the launcher.
            const QString linked = root.filePath(folder + "/velmora");
            QVERIFY(QFile::link(program, linked));
            registerArgs << linked;
        }
        {
            Launcher tool(env, root.filePath("tool.err"));
            QVERIFY(tool.run(QStringLiteral(VELMORA_SCHEME_TOOL), registerArgs));
            QCOMPARE(tool.errors(), QString());
            QCOMPARE(tool.exitCode(), 0);
        }

        // Started with the environment that the launcher's copy is made from, so that the program
        // the launcher starts arrives at the same socket.
        Instance running(peer(), {}, env);
        QVERIFY(running.waitForLine("ready null"));

        // Only the launcher's session: no bus to find a desktop on, a display only to be named
        // (the generic mode asks for one), no browser to fall back to.
        QProcessEnvironment launcherEnv = env;
        launcherEnv.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root.filePath("no-bus"));
        if (opener == "xdg-open") {
            // The number varies with the process: pid 12345 gives 9000 + 345, so ":9345".
            launcherEnv.insert("DISPLAY", ":" + QString::number(9000 + ::getpid() % 1000));
            launcherEnv.insert("BROWSER", "false");
            // At this level xdg-open writes the mode it selected to its error output, which is
            // where the check in open looks for it.
            launcherEnv.insert("XDG_UTILS_DEBUG_LEVEL", "2");
        }
        // Kept to the end: what a launcher started may still be running when it returns.
        std::list<Launcher> launchers;
        const auto open = [&](const QString& link) {
            Launcher& launcher = launchers.emplace_back(
                launcherEnv, root.filePath(QString("launcher%1.err").arg(launchers.size())));
            const QStringList args =
                opener == "gio" ? QStringList{"open", link} : QStringList{link};
            const bool ran = launcher.run(openerPath, args);
            const QString errors = launcher.errors();
            if (opener == "xdg-open" && !errors.contains("Selected DE generic"))
                qWarning().noquote() << "not in generic mode:" << errors;
            // A link opened by xdg-open through some other mode counts as failure, even with exit
            // code 0, because the test would then not have covered the path it names.
            return ran && launcher.exitCode() == 0 &&
                   (opener != "xdg-open" || errors.contains("Selected DE generic"));
        };

        // The & and + are there on purpose: a shell would cut an unquoted link at the &, and
        // decoding would turn each + into a space. The link must arrive exactly as written.
        const QString link = "velmora://auth-callback?error=access_denied&error_description="
                             "The+user+cancelled+the+sign-in";
        QVERIFY(open(link));
        QVERIFY(running.waitForLine(receivedLine(link)));
        // A second link through the same way, so that a late duplicate of the first shows.
        QVERIFY(open("velmora://auth-callback?code=second"));
        QVERIFY(running.waitForLine(receivedLine("velmora://auth-callback?code=second")));
        // lines() holds everything since the start, so a repeat that arrived between the two links
        // is counted as well.
        QCOMPARE(running.lines().count(receivedLine(link)), 1);
        QCOMPARE(running.process().state(), QProcess::Running);
    }

    // Without a runtime folder the socket goes into a folder of this user's own under the
    // temporary one, made private if it was not.
    void socketFolderWithoutRuntimeFolder_data()
    {
        QTest::addColumn<int>("existingMode"); // -1: not there yet

        QTest::newRow("made") << -1;
        QTest::newRow("private already") << 0700;
        QTest::newRow("open to others, closed") << 0777;
    }
    void socketFolderWithoutRuntimeFolder()
    {
        QFETCH(int, existingMode);
        QTemporaryDir tmp;
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedTmp = qgetenv("TMPDIR");
        // A failed check returns from the slot at once; the guard restores both variables on that
        // way out too, before the next test reads them.
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
            qputenv("TMPDIR", savedTmp);
        });
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));

        const QString uid = QString::number(::geteuid());
        const QString folder = tmp.filePath("com.velmora.desktop-" + uid);
        if (existingMode >= 0) {
            QVERIFY(QDir().mkdir(folder));
            // The mode is set separately because the umask would take bits away from a folder made
            // with mkdir.
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(existingMode)), 0);
        }
        QTest::failOnWarning(QRegularExpression(".*"));
        const QString name = handoverSocketName("com.velmora.desktop");
        // The user's id appears twice, in the folder and in the file. For id 1000 the path ends in
        // com.velmora.desktop-1000/com.velmora.desktop.handover.1000.
        QCOMPARE(name, folder + "/com.velmora.desktop.handover." + uid);
        struct stat info
        {};
        // lstat does not follow links, so a link to a folder would fail the next check.
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_uid, ::geteuid());
        // All three rows must end here: a new folder is made 0700, one at 0700 stays so, and one
        // at 0777 is closed down.
        QCOMPARE(info.st_mode & 0777, mode_t(0700));

        SingleInstanceServer server(name, [](const QString&) {});
        QVERIFY(server.listen());
        QVERIFY(handOverFromAnotherThread(name, "velmora://x"));
    }

    // The identifier becomes part of a path: anything but letters, digits, '.', '_' and '-' is
    // replaced, so that no identifier reaches another folder.
    void socketNameKeepsToItsFolder()
    {
        QTemporaryDir runtime;
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", saved); });
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        const QString uid = QString::number(::geteuid());
        // Each unsuitable character becomes one underscore: both slashes, the space, the backslash
        // and the é, which does not count as a letter. The two dots stay, but without a slash they
        // cannot lead out of the folder.
        QCOMPARE(handoverSocketName("../com ex/ample\\é"),
                 runtime.path() + "/.._com_ex_ample__.handover." + uid);
        QCOMPARE(handoverSocketName("Com.Velmora-2_x"),
                 runtime.path() + "/Com.Velmora-2_x.handover." + uid);
    }

    // A folder of that name that is not this user's alone is not used; one line says so.
    void socketFolderTakenBySomeoneElse_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("link to a folder") << "link";
        QTest::newRow("file") << "file";
        QTest::newRow("another user's folder") << "foreign";
    }
    void socketFolderTakenBySomeoneElse()
    {
        QFETCH(QString, what);
        if (what == "foreign" && ::geteuid() != 0)
            QSKIP("making another user's folder needs root");
        QTemporaryDir tmp;
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedTmp = qgetenv("TMPDIR");
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
            qputenv("TMPDIR", savedTmp);
        });
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));

        const QString folder = tmp.filePath("com.velmora.desktop-" + QString::number(::geteuid()));
        const QByteArray native = QFile::encodeName(folder);
        if (what == "link") {
            QVERIFY(QDir().mkdir(tmp.filePath("elsewhere")));
            // The target is an ordinary folder of this user's, so the refusal can only be due to
            // the link itself.
            QVERIFY(QFile::link(tmp.filePath("elsewhere"), folder));
        } else if (what == "file") {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkdir(folder));
            QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
            QCOMPARE(::chmod(native.constData(), 0777), 0);
        }

        // This warning has to appear, and is used up by its first match. The next call makes any
        // further one fail the test, a repeat included.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^Links cannot be handed over: .* is unusable"));
        QTest::failOnWarning(QRegularExpression(".*"));
        QCOMPARE(handoverSocketName("com.velmora.desktop"), QString());
        if (what == "foreign") {
            struct stat info
            {};
            QCOMPARE(::lstat(native.constData(), &info), 0);
            // An open folder of the user's own is tightened to 0700, but one with another owner
            // must be refused with its mode left as it was.
            QCOMPARE(info.st_mode & 0777, mode_t(0777)); // not ours to change
        }
        // With no socket name both ends must simply decline: the server does not listen and the
        // sender reports failure, which leaves the program to run without hand-over.
        SingleInstanceServer server(QString(), [](const QString&) {});
        QVERIFY(!server.listen());
        QVERIFY(!handOverLink(QString(), "velmora://x"));
    }

    // The whole program without a runtime folder: the second process still finds the first.
    void programsWithoutRuntimeFolderStillHandOver()
    {
        QTemporaryDir tmp;
        QProcessEnvironment env = Instance::environment(tmp.path());
        // Instance::environment has just set this variable, so it is taken out again; the data
        // folder it set stays inside the temporary one.
        env.remove("XDG_RUNTIME_DIR");
        env.insert("TMPDIR", tmp.path());
        Instance first(peer(), {}, env);
        QVERIFY(first.waitForLine("ready null"));
        Instance second(program(), {"velmora://auth-callback?code=4"}, env);
        QVERIFY(second.finishes());
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY(first.waitForLine(receivedLine("velmora://auth-callback?code=4")));
        // Shows that the two met through the fallback folder under TMPDIR and not by some other
        // path.
        QVERIFY(
            QFileInfo(tmp.filePath("com.velmora.desktop-" + QString::number(::geteuid()))).isDir());
    }

    void nobodyListening()
    {
        QTemporaryDir dir;
        // Called straight from this thread, as there is no server here that needs the event loop.
        // The socket file does not exist, and the sender must report that as failure so its caller
        // can keep the link.
        QVERIFY(!handOverLink(dir.filePath("handover"), "velmora://x"));
    }
};

QTEST_MAIN(TestHandover)
#include "tst_handover.moc"
