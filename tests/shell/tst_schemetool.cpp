/*
 * Runs the scheme tool as a child process and checks its exit code, its error output and the
 * desktop entry it leaves behind. Each child goes through run(), whose environment points the XDG
 * data and config folders into a temporary home, and entryPath() looks for the entry in that same
 * place. The home belongs to the test object, so all test functions and data rows share it: a test
 * that registers must unregister before it ends, because others check that no entry exists. Tests
 * that need xdg-mime or gio skip themselves where these are not installed.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Milliseconds allowed for one child process, and for the opened link to arrive. The waits end as
// soon as the event happens, so a large value only slows failing runs.
constexpr int kWaitMs = 60000;

struct Run
{
    // Stays -1 when there is no real exit code: the process did not start, ran out of time or
    // crashed. The tests expect 0, 1 or 2, so -1 matches none of them.
    int exitCode = -1;
    QString errors;
};

class TestSchemeTool : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", m_home.filePath("data"));
        env.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
        // Inherited down the chain from gio to the fake program, which writes its arguments to
        // this path.
        env.insert("VELMORA_ARGS_FILE", m_home.filePath("args"));
        return env;
    }

    Run run(const QString& program, const QStringList& args) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(program, args);
        // False for a failed start as well as for a timeout. A child that still runs is killed
        // when the QProcess goes out of scope.
        if (!process.waitForFinished(kWaitMs))
            return {};
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardError())};
    }

    Run tool(const QStringList& args) const
    {
        return run(QStringLiteral(VELMORA_SCHEME_TOOL), args);
    }

    QString entryPath() const
    {
        return m_home.filePath("data/applications/com.velmora.desktop-url-handler.desktop");
    }

private slots:
    void usageAndMissingProgram_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("nothing") << QStringList{} << 2;
        QTest::newRow("unknown action") << QStringList{"install"} << 2;
        QTest::newRow("too many") << QStringList{"register", "/a", "/b"} << 2;
        // The only row with a well-formed command line: it fails on the missing file with 1, while
        // wrong usage gives 2.
        QTest::newRow("no such program") << QStringList{"register", "/nonexistent/velmora"} << 1;
    }
    void usageAndMissingProgram()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        const Run result = tool(args);
        QCOMPARE(result.exitCode, exitCode);
        QVERIFY(!result.errors.isEmpty());
        QVERIFY(!QFile::exists(entryPath()));
    }

    // Without a path the tool finds the program where it is installed beside it, or, run from
    // the build tree, the program of the same build.
    void registerWithoutPath_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("program"); // empty: none found, "$PREFIX" the copy's folder
        QTest::newRow("build tree") << "build" << QStringLiteral(VELMORA_PROGRAM);
        // The prefix folder does not exist until the test function runs, so the row holds a
        // placeholder that is replaced there.
        QTest::newRow("installed side by side") << "installed"
                                                << "$PREFIX/bin/velmora";
        QTest::newRow("installed without the program") << "alone"
                                                       << "";
    }
    void registerWithoutPath()
    {
        QFETCH(QString, layout);
        QFETCH(QString, program);
        if (QStandardPaths::findExecutable("xdg-mime").isEmpty())
            QSKIP("xdg-mime (xdg-utils) is not installed");
        QTemporaryDir prefix;
        QString toolPath = QStringLiteral(VELMORA_SCHEME_TOOL);
        // A copy in a bin folder of its own gives the tool other neighbours than it has in the
        // build tree, with or without a program beside it.
        if (layout != "build") {
            QVERIFY(QDir().mkpath(prefix.filePath("bin")));
            toolPath = prefix.filePath("bin/velmora-scheme");
            QVERIFY(QFile::copy(QStringLiteral(VELMORA_SCHEME_TOOL), toolPath));
            QVERIFY(QFile(toolPath).setPermissions(QFile(toolPath).permissions() |
                                                   QFileDevice::ExeOwner));
        }
        if (layout == "installed") {
            QFile fake(prefix.filePath("bin/velmora"));
            QVERIFY(fake.open(QIODevice::WriteOnly));
            // Any executable file will do, since this test opens no link that would run it.
            fake.write("#!/bin/sh\n");
            fake.close();
            QVERIFY(fake.setPermissions(fake.permissions() | QFileDevice::ExeOwner));
        }
        program.replace("$PREFIX", prefix.path());

        const Run result = run(toolPath, {"register"});
        if (program.isEmpty()) {
            QCOMPARE(result.exitCode, 1);
            QVERIFY2(result.errors.contains("no program at " + prefix.filePath("bin/velmora")),
                     qPrintable(result.errors));
            QVERIFY(!QFile::exists(entryPath()));
            return;
        }
        // The error text is compared first so that a failure prints what the tool said, not just a
        // number.
        QCOMPARE(result.errors, QString());
        QCOMPARE(result.exitCode, 0);
        QFile entry(entryPath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        // MultilineOption lets ^ and $ match at each line of the entry. From
        // "Exec=/tmp/x/bin/velmora %u" it captures "/tmp/x/bin/velmora"; \S+ means the path must
        // contain no whitespace.
        const QRegularExpressionMatch exec =
            QRegularExpression("^Exec=(\\S+) %u$", QRegularExpression::MultilineOption).match(text);
        QVERIFY2(exec.hasMatch(), qPrintable(text));
        // Both sides are resolved, so a symbolic link or ".." in one of the paths makes no
        // difference.
        QCOMPARE(QFileInfo(exec.captured(1)).canonicalFilePath(),
                 QFileInfo(program).canonicalFilePath());
        QCOMPARE(run(toolPath, {"unregister"}).exitCode, 0);
        QVERIFY(!QFile::exists(entryPath()));
    }

    // The association as a desktop would use it: the link arrives as the one argument, even
    // from a folder whose name needs quoting.
    void registeredProgramGetsTheLinkAsItsOnlyArgument()
    {
        const QString gio = QStandardPaths::findExecutable("gio");
        if (gio.isEmpty() || QStandardPaths::findExecutable("xdg-mime").isEmpty())
            QSKIP("needs gio (libglib2.0-bin) and xdg-mime (xdg-utils)");

        // On disk the name reads My Apps a\b $HOME 'q' "dq": a space, a backslash, a dollar sign
        // and both kinds of quotes, each of which a missing escape would change or split.
        const QString folder = m_home.filePath("My Apps a\\b $HOME 'q' \"dq\"");
        QVERIFY(QDir().mkpath(folder));
        const QString fake = folder + "/velmora";
        QFile script(fake);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Writes the argument count and then one argument per line. The output goes to a .tmp file
        // that is renamed at the end, so the file the test polls for is complete once it exists.
        script.write("#!/bin/sh\n"
                     "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; }"
                     " > \"$VELMORA_ARGS_FILE.tmp\" && mv \"$VELMORA_ARGS_FILE.tmp\" "
                     "\"$VELMORA_ARGS_FILE\"\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));

        const Run registered = tool({"register", fake});
        QCOMPARE(registered.errors, QString());
        QCOMPARE(registered.exitCode, 0);
        QVERIFY(QFile::exists(entryPath()));

        // The "&" would end a shell command and the space would split a word, so a count of 1
        // shows that the link was not reparsed on its way.
        const QString link = "velmora://auth-callback?code=abc&state=x y";
        const Run opened = run(gio, {"open", link});
        QCOMPARE(opened.exitCode, 0);
        QFile args(m_home.filePath("args"));
        // The fake program runs on its own and may write after gio has returned.
        QVERIFY(QTest::qWaitFor([&] { return args.exists(); }, kWaitMs));
        QVERIFY(args.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts);
        // value() gives an empty string past the end, so a short file fails the comparison instead
        // of stopping the test program.
        QCOMPARE(lines.value(0), QString("1"));
        QCOMPARE(lines.value(1), link);

        const Run removed = tool({"unregister", fake});
        QCOMPARE(removed.exitCode, 0);
        QVERIFY(!QFile::exists(entryPath()));
    }
};

} // namespace

QTEST_GUILESS_MAIN(TestSchemeTool)
#include "tst_schemetool.moc"
