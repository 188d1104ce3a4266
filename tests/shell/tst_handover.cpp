#include "singleinstance.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>

using namespace velmora::shell;

namespace {

constexpr int kWaitMs = 60000; // generous: only a hang should ever reach it

// One running process of the program (or of the test peer), with its output split into lines.
class Instance
{
public:
    Instance(const QString& program, const QStringList& args, const QString& runtimeDir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtimeDir);
        env.insert("XDG_DATA_HOME", runtimeDir + "/data");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_QUICK_BACKEND", "software");
        m_process.setProcessEnvironment(env);
        m_process.start(program, args);
    }
    ~Instance()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
    }

    QProcess& process() { return m_process; }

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
        return QTest::qWaitFor([&] { return lines().contains(line); }, kWaitMs);
    }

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

// handOverLink blocks, so it runs beside the event loop that serves the other end.
bool handOverFromAnotherThread(const QString& socketName, const QString& link)
{
    bool result = false;
    std::unique_ptr<QThread> thread(
        QThread::create([&] { result = handOverLink(socketName, link); }));
    thread->start();
    if (!QTest::qWaitFor([&] { return thread->isFinished(); }, kWaitMs))
        return false;
    thread->wait();
    return result;
}

} // namespace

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
        QVERIFY2(instance.waitForLine("ready null"), qPrintable(instance.lines().join('\n')));
        QVERIFY2(instance.lines().contains("window Velmora 800x600 ltr"),
                 qPrintable(instance.lines().join('\n')));
    }

    // Without a display Qt gives up inside the application object; that ends like every other
    // failure to start: one line, status 101.
    void noDisplayEndsWithOneLineAnd101()
    {
        QTemporaryDir runtime;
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
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 101);
        const QByteArray err = process.readAllStandardError();
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.startsWith("velmora: cannot start the window shell: "), err.constData());
        QVERIFY(err.endsWith('\n'));
    }

    void serverTakesTheLinkAndConfirms()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath("handover");
        QStringList taken;
        HandoverServer server(name, [&](const QString& link) { taken << link; });
        QVERIFY(server.listen());
        QVERIFY(handOverFromAnotherThread(name, QString::fromUtf8("velmora://a?é")));
        QCOMPARE(taken, QStringList{QString::fromUtf8("velmora://a?é")});
    }

    void socketIsForThisUserOnly()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath("handover");
        HandoverServer server(name, [](const QString&) {});
        QVERIFY(server.listen());
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFileInfo(name).permissions() & others, QFileDevice::Permissions());
    }

    void secondServerLeavesTheSocketToTheFirst()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath("handover");
        QStringList first, second;
        HandoverServer a(name, [&](const QString& link) { first << link; });
        HandoverServer b(name, [&](const QString& link) { second << link; });
        QVERIFY(a.listen());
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
        HandoverServer server(name, [&](const QString&) { ++calls; });
        QVERIFY(server.listen());

        QByteArray answer;
        bool closed = false;
        std::unique_ptr<QThread> client(QThread::create([&] {
            QLocalSocket socket;
            socket.connectToServer(name);
            if (!socket.waitForConnected(kWaitMs))
                return;
            socket.write("GET / HTTP/1.1\r\n\r\n");
            socket.waitForBytesWritten(kWaitMs);
            while (socket.state() == QLocalSocket::ConnectedState)
                socket.waitForReadyRead(kWaitMs);
            answer = socket.readAll();
            closed = true;
        }));
        client->start();
        QVERIFY(QTest::qWaitFor([&] { return client->isFinished(); }, kWaitMs));
        client->wait();
        QVERIFY(closed);
        QCOMPARE(answer, QByteArray());
        QCOMPARE(calls, 0);
    }

    void nobodyListening()
    {
        QTemporaryDir dir;
        QVERIFY(!handOverLink(dir.filePath("handover"), "velmora://x"));
    }
};

QTEST_MAIN(TestHandover)
#include "tst_handover.moc"
