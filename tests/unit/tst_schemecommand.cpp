#include "shell/schemeregistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace velmora::shell;

namespace {

SchemeTarget target(const QString& executable)
{
    return {QStringLiteral("velmora"), QStringLiteral("com.velmora.desktop"),
            QStringLiteral("Velmora"), executable};
}

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestSchemeCommand : public QObject
{
    Q_OBJECT
private slots:
    void windowsOpenCommand_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("command");

        const QString tooLong =
            QStringLiteral("C:\\") + QString(250, u'a') + QStringLiteral("\\velmora.exe");
        QTest::newRow("plain") << R"(C:\Velmora\velmora.exe)"
                               << R"("C:\Velmora\velmora.exe" "%1")";
        QTest::newRow("folder with spaces") << R"(C:\Program Files\Velmora App\velmora.exe)"
                                            << R"("C:\Program Files\Velmora App\velmora.exe" "%1")";
        QTest::newRow("verbatim prefix dropped")
            << R"(\\?\C:\Program Files\Velmora\velmora.exe)"
            << R"("C:\Program Files\Velmora\velmora.exe" "%1")";
        QTest::newRow("verbatim network path") << R"(\\?\UNC\server\apps\velmora.exe)"
                                               << R"("\\server\apps\velmora.exe" "%1")";
        QTest::newRow("too long without prefix")
            << QStringLiteral("\\\\?\\") + tooLong << "\"\\\\?\\" + tooLong + "\" \"%1\"";
        QTest::newRow("device name") << R"(\\?\C:\apps\CON\velmora.exe)"
                                     << R"("\\?\C:\apps\CON\velmora.exe" "%1")";
        QTest::newRow("device name with extension") << R"(\\?\C:\apps\nul.txt\velmora.exe)"
                                                    << R"("\\?\C:\apps\nul.txt\velmora.exe" "%1")";
        QTest::newRow("trailing dot") << R"(\\?\C:\apps.\velmora.exe)"
                                      << R"("\\?\C:\apps.\velmora.exe" "%1")";
        QTest::newRow("dot dot is a name here") << R"(\\?\C:\apps\..\velmora.exe)"
                                                << R"("\\?\C:\apps\..\velmora.exe" "%1")";
        QTest::newRow("slash is a character here") << R"(\\?\C:\a/b\velmora.exe)"
                                                   << R"("\\?\C:\a/b\velmora.exe" "%1")";
        QTest::newRow("volume path")
            << R"(\\?\Volume{1b3b1146-4076-11e1-84aa-806e6f6e6963}\v.exe)"
            << R"("\\?\Volume{1b3b1146-4076-11e1-84aa-806e6f6e6963}\v.exe" "%1")";
    }
    void windowsOpenCommand()
    {
        QFETCH(QString, executable);
        QFETCH(QString, command);
        QCOMPARE(velmora::shell::windowsOpenCommand(executable), command);
    }

    void windowsRegistryValues()
    {
        const QList<RegistryValue> values =
            windowsSchemeValues(target(R"(\\?\C:\Program Files\Velmora\velmora.exe)"));
        const QList<QStringList> expected = {
            {R"(Software\Classes\velmora)", "", "URL:com.velmora.desktop protocol"},
            {R"(Software\Classes\velmora)", "URL Protocol", ""},
            {R"(Software\Classes\velmora\DefaultIcon)", "",
             R"(C:\Program Files\Velmora\velmora.exe,0)"},
            {R"(Software\Classes\velmora\shell\open\command)", "",
             R"("C:\Program Files\Velmora\velmora.exe" "%1")"},
        };
        QCOMPARE(values.size(), expected.size());
        for (qsizetype i = 0; i < values.size(); ++i) {
            QCOMPARE(values[i].key, expected[i][0]);
            QCOMPARE(values[i].name, expected[i][1]);
            QCOMPARE(values[i].data, expected[i][2]);
        }
    }

    void desktopExecArgument_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("argument"); // empty: cannot be written
        QTest::addColumn<bool>("plain");       // every launcher runs it as it stands

        QTest::newRow("plain") << "/opt/velmora/velmora"
                               << "/opt/velmora/velmora" << true;
        QTest::newRow("characters that need no quotes") << "/opt/v-1.2_x+y,z:@=/velmora"
                                                        << "/opt/v-1.2_x+y,z:@=/velmora" << true;
        QTest::newRow("letters beyond ASCII") << QString::fromUtf8("/home/jürgen/velmora")
                                              << QString::fromUtf8("/home/jürgen/velmora") << true;
        QTest::newRow("wildcard the generic xdg-open expands") << "/opt/v[1]/velmora"
                                                               << "/opt/v[1]/velmora" << false;
        QTest::newRow("spaces") << "/home/ann/My Apps/velmora"
                                << R"("/home/ann/My Apps/velmora")" << false;
        QTest::newRow("tab") << "/opt/a\tb/velmora"
                             << "" << false;
        QTest::newRow("shell characters") << "/tmp/a$b\"c\\d`e'f"
                                          << "\"/tmp/a\\\\$b\\\\\"c\\\\\\\\d\\\\`e'f\"" << false;
        QTest::newRow("other reserved characters")
            << "/opt/~a|b&c;d*e?f#g(h)<i>/velmora"
            << "\"/opt/~a|b&c;d*e?f#g(h)<i>/velmora\"" << false;
        QTest::newRow("percent") << "/tmp/100%/velmora"
                                 << "" << false;
        QTest::newRow("newline") << "/tmp/a\nb"
                                 << "" << false;
    }
    void desktopExecArgument()
    {
        QFETCH(QString, path);
        QFETCH(QString, argument);
        QFETCH(bool, plain);
        QCOMPARE(velmora::shell::desktopExecArgument(path).value_or(QString()), argument);
        QCOMPARE(isPlainProgramPath(path), plain);
    }

    void desktopEntryProgram_data()
    {
        QTest::addColumn<QString>("dataHome");
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("named");

        QTest::newRow("plain path as it is") << "/home/ann/.local/share"
                                             << "/opt/velmora/velmora"
                                             << "/opt/velmora/velmora";
        QTest::newRow("path with spaces through the link")
            << "/home/ann/.local/share"
            << "/opt/My Apps/velmora"
            << "/home/ann/.local/share/com.velmora.desktop/launcher/velmora";
        QTest::newRow("link no better: the path itself") << "/home/ann b/.local/share"
                                                         << "/opt/My Apps/velmora"
                                                         << "/opt/My Apps/velmora";
        QTest::newRow("path no entry can hold: the path itself") << "/home/ann/.local/share"
                                                                 << "/opt/a\nb/velmora"
                                                                 << "/opt/a\nb/velmora";
    }
    void desktopEntryProgram()
    {
        QFETCH(QString, dataHome);
        QFETCH(QString, executable);
        QFETCH(QString, named);
        QCOMPARE(velmora::shell::desktopEntryProgram(dataHome, target(executable)), named);
    }

    void desktopEntryIsValid()
    {
        const std::optional<QString> entry = desktopEntry(target("/opt/My Apps/velmora"));
        QVERIFY(entry);
        QVERIFY(entry->contains("\nExec=\"/opt/My Apps/velmora\" %u\n"));
        QVERIFY(desktopEntry(target("/opt/velmora"))->contains("\nExec=/opt/velmora %u\n"));
        QVERIFY(entry->contains("\nMimeType=x-scheme-handler/velmora;\n"));
        const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is not installed");
        QTemporaryDir dir;
        QFile file(dir.filePath("com.velmora.desktop-url-handler.desktop"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(entry->toUtf8());
        file.close();
        QProcess check;
        check.start(validator, {file.fileName()});
        QVERIFY(check.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError()),
                 QString());
        QCOMPARE(check.exitCode(), 0);
    }

    void registerAndUnregisterInTheUsersFolders_data()
    {
        QTest::addColumn<QString>("homeName");
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("exec");       // the Exec line; "$DATA" is the data folder
        QTest::addColumn<QString>("linkTarget"); // empty: no launcher link

        QTest::newRow("plain path") << "home"
                                    << "/opt/velmora/velmora"
                                    << "Exec=/opt/velmora/velmora %u"
                                    << "";
        QTest::newRow("path with spaces") << "home"
                                          << "/opt/My Apps/velmora"
                                          << "Exec=$DATA/com.velmora.desktop/launcher/velmora %u"
                                          << "/opt/My Apps/velmora";
        QTest::newRow("data folder with spaces too") << "my home"
                                                     << "/opt/My Apps/velmora"
                                                     << "Exec=\"/opt/My Apps/velmora\" %u"
                                                     << "";
    }
    void registerAndUnregisterInTheUsersFolders()
    {
        QFETCH(QString, homeName);
        QFETCH(QString, executable);
        QFETCH(QString, exec);
        QFETCH(QString, linkTarget);
        if (QStandardPaths::findExecutable("xdg-mime").isEmpty())
            QSKIP("xdg-mime (xdg-utils) is not installed");
        QTemporaryDir dir;
        const QString home = dir.filePath(homeName);
        qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + "/config").toUtf8());
        const QString entryPath =
            home + "/data/applications/com.velmora.desktop-url-handler.desktop";
        const QString link = home + "/data/com.velmora.desktop/launcher/velmora";
        const QString mimeApps = home + "/config/mimeapps.list";

        // Somebody else's association in the same file must survive our removal.
        QVERIFY(QDir().mkpath(home + "/config"));
        QFile other(mimeApps);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("[Default Applications]\ntext/html=browser.desktop;\n");
        other.close();

        QCOMPARE(registerScheme(target(executable)), std::nullopt);
        const QStringList lines = readAll(entryPath).split('\n');
        QVERIFY2(lines.contains(QString(exec).replace("$DATA", home + "/data")),
                 qPrintable(readAll(entryPath)));
        QCOMPARE(QFileInfo(link).symLinkTarget(), linkTarget);
        QVERIFY(readAll(mimeApps).contains(
            "x-scheme-handler/velmora=com.velmora.desktop-url-handler.desktop"));
        QVERIFY(readAll(mimeApps).contains("text/html=browser.desktop;"));

        QCOMPARE(unregisterScheme(target(executable)), std::nullopt);
        QVERIFY(!QFile::exists(entryPath));
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(!readAll(mimeApps).contains("x-scheme-handler/velmora"));
        QVERIFY(readAll(mimeApps).contains("text/html=browser.desktop;"));
        // Nothing left to remove is not an error.
        QCOMPARE(unregisterScheme(target(executable)), std::nullopt);
    }

    // A program that moves to a plain path drops the link; one that moves elsewhere moves it.
    void reRegisteringFollowsTheProgram()
    {
        if (QStandardPaths::findExecutable("xdg-mime").isEmpty())
            QSKIP("xdg-mime (xdg-utils) is not installed");
        QTemporaryDir home;
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        const QString link = home.filePath("data/com.velmora.desktop/launcher/velmora");

        QCOMPARE(registerScheme(target("/opt/My Apps/velmora")), std::nullopt);
        QCOMPARE(QFileInfo(link).symLinkTarget(), QString("/opt/My Apps/velmora"));
        QCOMPARE(registerScheme(target("/opt/Other Apps/velmora")), std::nullopt);
        QCOMPARE(QFileInfo(link).symLinkTarget(), QString("/opt/Other Apps/velmora"));
        QVERIFY(!QFileInfo::exists(link + ".new") && !QFileInfo(link + ".new").isSymLink());
        QCOMPARE(registerScheme(target("/opt/velmora/velmora")), std::nullopt);
        QVERIFY(!QFileInfo(link).isSymLink());
    }

    // Something of the user's where the link would go is never replaced.
    void registerLeavesAForeignFileAlone()
    {
        QTemporaryDir home;
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        const QString link = home.filePath("data/com.velmora.desktop/launcher/velmora");
        QVERIFY(QDir().mkpath(QFileInfo(link).path()));
        QFile file(link);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("mine");
        file.close();

        const std::optional<QString> error = registerScheme(target("/opt/My Apps/velmora"));
        QVERIFY(error.has_value());
        QVERIFY2(error->contains(link), qPrintable(*error));
        QCOMPARE(readAll(link), QString("mine"));
        QVERIFY(!QFile::exists(
            home.filePath("data/applications/com.velmora.desktop-url-handler.desktop")));
        QCOMPARE(unregisterScheme(target("/opt/My Apps/velmora")), std::nullopt);
        QCOMPARE(readAll(link), QString("mine"));
    }

    void registerRefusesWhatCannotBeWritten()
    {
        QTemporaryDir home;
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        QVERIFY(registerScheme(target("/opt/a\nb/velmora")).has_value());
        QVERIFY(registerScheme(target("/opt/100% sure/velmora")).has_value());
        QVERIFY(!QFileInfo(home.filePath("data/com.velmora.desktop/launcher/velmora")).isSymLink());
        SchemeTarget badId = target("/opt/velmora");
        badId.appId = "../../evil";
        QVERIFY(registerScheme(badId).has_value());
        QVERIFY(!QDir(home.filePath("data/applications")).exists() ||
                QDir(home.filePath("data/applications")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSchemeCommand)
#include "tst_schemecommand.moc"
