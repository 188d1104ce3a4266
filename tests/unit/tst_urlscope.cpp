/*
 * Checks what opening an external URL does: which URLs are accepted, the exact text handed to the
 * system, the thread this happens on and the error a refusal gives. All tests but one put a
 * FakeLauncher into a HostServices and read its Shared record. The test owns that record and
 * declares it before the host, so it outlives the launcher that refers to it. The remaining test
 * uses the real opener and puts a script of its own first on PATH.
 */
#include "shell/hostservices.h"

#include <QFile>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace velmora::shell;

namespace {

// Plays the system's URL handler: records what it was asked, answers as told, and can be held.
class FakeLauncher final : public UrlLauncher
{
public:
    // Lives outside the launcher because the launcher itself is handed over to HostServices; the
    // test can still set the answer and read the record here.
    struct Shared
    {
        QMutex lock;
        QStringList urls;
        // The thread of the latest launch; null as long as nothing was launched.
        QThread* thread = nullptr;
        // What launch() returns: no value means the system took the URL, a text is the reason it
        // refused.
        std::optional<QString> answer;
        // If set, each launch takes one permit from it before going on; null means no waiting.
        QSemaphore* hold = nullptr;
    };
    explicit FakeLauncher(Shared& shared) : m_shared(shared) {}
    std::optional<QString> launch(const QString& url) override
    {
        // Waits before taking the lock and before recording anything, so a held launch leaves the
        // record untouched and the mutex free.
        if (m_shared.hold)
            m_shared.hold->acquire();
        QMutexLocker lock(&m_shared.lock);
        m_shared.urls << url;
        m_shared.thread = QThread::currentThread();
        return m_shared.answer;
    }

private:
    Shared& m_shared;
};

// Start of the refusal text. The URL follows as the caller wrote it, not as it was parsed, and
// then " with " and the program if one was named.
const QString kNotAllowed = QStringLiteral("Not allowed to open url ");

} // namespace

class TestUrlScope : public QObject
{
    Q_OBJECT
private slots:
    void scope_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("hasWith");
        QTest::addColumn<QString>("with");
        QTest::addColumn<QString>("rejection"); // empty: accepted
        QTest::addColumn<QString>("opened");    // what the system is handed; null: the url

        // Null and not merely empty: scope() takes a null text to mean that the system gets the
        // URL unchanged.
        const QString same;
        QTest::newRow("mailto") << "mailto:support@velmora.com" << false << QString() << QString()
                                << same;
        QTest::newRow("tel") << "tel:+1-555-0100" << false << QString() << QString() << same;
        QTest::newRow("http") << "http://127.0.0.1:54321/auth/v1/authorize?provider=google" << false
                              << QString() << QString() << same;
        QTest::newRow("https") << "https://velmora.com/" << false << QString() << QString() << same;
        // Scheme and host are written in small letters, and the empty path becomes a slash.
        QTest::newRow("scheme in capitals")
            << "HTTPS://VELMORA.COM" << false << QString() << QString() << "https://velmora.com/";
        // Every URL the URL standard parses is taken, written out as it parsed it.
        QTest::newRow("blank in the path") << "https://example.com/a b" << false << QString()
                                           << QString() << "https://example.com/a%20b";
        // The bar is not encoded in a path, unlike the blank above.
        QTest::newRow("bar in the path")
            << "https://example.com/a|b" << false << QString() << QString() << same;
        // "%zz" is no valid escape, yet it is neither refused nor turned into "%25zz".
        QTest::newRow("stray percent")
            << "https://example.com/%zz" << false << QString() << QString() << same;
        QTest::newRow("braces and caret in the query")
            << "https://example.com/?q={x}^y" << false << QString() << QString() << same;
        // In the query of a web URL the single quote is encoded, while braces and caret in the row
        // above stay.
        QTest::newRow("quote in the query") << "https://example.com/?q='" << false << QString()
                                            << QString() << "https://example.com/?q=%27";
        // Port 80 is the default for http and is dropped. In the path "." vanishes, ".." takes "b"
        // with it and the backslash counts as a slash, so /a/./b/../c\d becomes /a/c/d.
        QTest::newRow("default port, dots and a backslash")
            << "http://example.com:80/a/./b/../c\\d" << false << QString() << QString()
            << "http://example.com/a/c/d";
        // For http and https the slashes may be missing: what follows the colon is still read as
        // the host.
        QTest::newRow("missing slashes")
            << "https:example.com" << false << QString() << QString() << "https://example.com/";
        // The host is put in small letters and then written in its ASCII form; the path is not
        // affected.
        QTest::newRow("international domain") << "https://B\u00fccher.de/x" << false << QString()
                                              << QString() << "https://xn--bcher-kva.de/x";
        // 0x7f is 127, and the last part fills all remaining bytes, so "0x7f.1" is 127.0.0.1. Port
        // 8080 is not the default and stays.
        QTest::newRow("IPv4 in hexadecimal")
            << "http://0x7f.1:8080" << false << QString() << QString() << "http://127.0.0.1:8080/";
        // The zeros are folded into one "::", so 0:0::1 comes out as ::1.
        QTest::newRow("IPv6") << "https://[0:0::1]/" << false << QString() << QString()
                              << "https://[::1]/";
        QTest::newRow("ftp") << "ftp://files.example.com/a" << false << QString()
                             << kNotAllowed + "ftp://files.example.com/a" << same;
        QTest::newRow("file") << "file:///etc/passwd" << false << QString()
                              << kNotAllowed + "file:///etc/passwd" << same;
        // There is no base URL to resolve a path against, so it does not parse.
        QTest::newRow("relative path") << "/auth/v1/authorize" << false << QString()
                                       << kNotAllowed + "/auth/v1/authorize" << same;
        QTest::newRow("no scheme")
            << "velmora.com" << false << QString() << kNotAllowed + "velmora.com" << same;
        // Nothing follows the prefix, so the expected text ends with its trailing blank.
        QTest::newRow("empty") << "" << false << QString() << kNotAllowed << same;
        QTest::newRow("https without host")
            << "https://" << false << QString() << kNotAllowed + "https://" << same;
        // The part before the at sign is a user and a password, which leaves the host empty.
        QTest::newRow("user but no host")
            << "https://a:b@/x" << false << QString() << kNotAllowed + "https://a:b@/x" << same;
        QTest::newRow("blank in the host") << "https://exa mple.com/" << false << QString()
                                           << kNotAllowed + "https://exa mple.com/" << same;
        // "%25" in a host decodes to a percent sign, which a host may not contain.
        QTest::newRow("percent in the host") << "https://ex%25ample.com/" << false << QString()
                                             << kNotAllowed + "https://ex%25ample.com/" << same;
        // One more than 65535, the highest port.
        QTest::newRow("port out of range") << "http://example.com:65536/" << false << QString()
                                           << kNotAllowed + "http://example.com:65536/" << same;
        // The last part is a number, so the host is read as an IPv4 address and not as a name, and
        // 256 does not fit into a byte.
        QTest::newRow("IPv4 part out of range") << "http://1.2.3.256/" << false << QString()
                                                << kNotAllowed + "http://1.2.3.256/" << same;
        QTest::newRow("unclosed IPv6")
            << "https://[::1/" << false << QString() << kNotAllowed + "https://[::1/" << same;
        QTest::newRow("script") << "javascript:alert(1)" << false << QString()
                                << kNotAllowed + "javascript:alert(1)" << same;
        QTest::newRow("our own scheme") << "velmora://auth-callback" << false << QString()
                                        << kNotAllowed + "velmora://auth-callback" << same;
        // This URL would be accepted on its own; naming a program is enough to have it refused.
        QTest::newRow("https with a program")
            << "https://velmora.com" << true << "firefox"
            << kNotAllowed + "https://velmora.com with firefox" << same;
        // An empty program still counts as one that was named, so the text ends in "with " and a
        // blank.
        QTest::newRow("mailto with empty program")
            << "mailto:a@b.c" << true << "" << kNotAllowed + "mailto:a@b.c with " << same;
        QTest::newRow("file with a program")
            << "file:///bin/sh" << true << "sh" << kNotAllowed + "file:///bin/sh with sh" << same;
    }

    void scope()
    {
        QFETCH(QString, url);
        QFETCH(bool, hasWith);
        QFETCH(QString, with);
        QFETCH(QString, rejection);
        QFETCH(QString, opened);

        FakeLauncher::Shared shared;
        HostServices host({QStringLiteral("velmora")}, std::make_unique<FakeLauncher>(shared));
        // Runs an event loop until the task is finished, so the test can go on as if the call were
        // synchronous.
        const HostResult result = QCoro::waitFor(
            openExternalUrl(host.bridge(), url, hasWith ? std::optional(with) : std::nullopt));
        if (rejection.isEmpty()) {
            QVERIFY2(result.ok(), qPrintable(result.error.value_or(QString())));
            // Success carries no value, only the absence of an error.
            QVERIFY(result.value.isNull());
            // Compares the whole list, so a second launch of the same URL would fail as well.
            QCOMPARE(shared.urls, QStringList{opened.isNull() ? url : opened});
        } else {
            QCOMPARE(result.error, rejection);
            QVERIFY(shared.urls.isEmpty()); // nothing was opened
        }
    }

    // The system's own opener gets exactly the text that was checked. A stand-in xdg-open
    // (the browser) writes down the arguments it was started with.
    void systemOpenerGetsTheCheckedText_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("opened");

        // A second round of encoding on the way to the opener would turn the bar into "%7C"; it
        // has to arrive as it stands.
        QTest::newRow("bar") << "https://example.com/a|b"
                             << "https://example.com/a|b";
        QTest::newRow("stray percent") << "https://example.com/%zz?q=%zz"
                                       << "https://example.com/%zz?q=%zz";
        QTest::newRow("braces, caret, backtick in the query") << "https://example.com/?q={x}^`"
                                                              << "https://example.com/?q={x}^`";
        // The blank in front is dropped, the one in the path is encoded.
        QTest::newRow("blank") << " https://example.com/a b"
                               << "https://example.com/a%20b";
        QTest::newRow("mailto") << "mailto:a@b.c?subject=Hi there"
                                << "mailto:a@b.c?subject=Hi%20there";
    }

    void systemOpenerGetsTheCheckedText()
    {
#ifdef Q_OS_WIN
        QSKIP("the stand-in browser is a shell script");
#else
        QFETCH(QString, url);
        QFETCH(QString, opened);
        QTemporaryDir bin;
        const QString record = bin.filePath("opened.txt");
        QFile script(bin.filePath("xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Writes the number of arguments and then each argument on its own line. The output goes
        // to a ".part" file that is renamed at the end, so once the record exists it is complete.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + record.toUtf8() +
                     ".part\"\nmv \"" + record.toUtf8() + ".part\" \"" + record.toUtf8() + "\"\n");
        script.close();
        // Without the execute permission the script could not be started as a program.
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        // The folder goes in front so that this xdg-open is found first. The old path stays behind
        // it, because the script itself needs mv.
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
        const auto restore = qScopeGuard([&path] { qputenv("PATH", path); });

        HostServices host({QStringLiteral("velmora")}); // the system's opener
        const HostResult result = QCoro::waitFor(openExternalUrl(host.bridge(), url));
        QVERIFY2(result.ok(), qPrintable(result.error.value_or(QString())));
        // The call may succeed before the script has finished, so the test waits for the record to
        // appear.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 30000);
        QFile written(record);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The leading 1 shows that the URL arrived as a single argument and was not split.
        QCOMPARE(QString::fromUtf8(written.readAll()), "1\n" + opened + "\n");
#endif
    }

    void opensOffTheCallersThreadAndResolvesWhenTheSystemTookIt()
    {
        QSemaphore hold;
        FakeLauncher::Shared shared;
        shared.hold = &hold;
        HostServices host({QStringLiteral("velmora")}, std::make_unique<FakeLauncher>(shared));
        // Created after host, so it runs before host is destroyed. If a check fails early, a
        // launch that is still waiting gets its permit; after a normal run the extra permit is
        // simply left over.
        const auto letGo = qScopeGuard([&hold] { hold.release(); }); // before the opener waits

        bool done = false;
        HostResult result;
        auto task = openExternalUrl(host.bridge(), QStringLiteral("https://velmora.com/a"))
                        .then([&](HostResult r) {
                            result = std::move(r);
                            done = true;
                        });
        // The system has not taken it yet: the caller's thread keeps running events meanwhile.
        bool timerRan = false;
        // Fires only when the event loop of this thread runs, which a launch blocking the caller
        // would prevent.
        QTimer::singleShot(0, [&] { timerRan = true; });
        QTRY_VERIFY_WITH_TIMEOUT(timerRan, 30000);
        // The semaphore has no permit yet, so the launch cannot have returned and the task must
        // still be open.
        QVERIFY(!done);

        hold.release();
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QVERIFY(result.ok());
        // Tells a launch that never happened apart from one on the wrong thread, which the next
        // check looks for.
        QVERIFY(shared.thread != nullptr);
        QVERIFY(shared.thread != QThread::currentThread());
    }

    void systemRefusalIsTheRejectionText()
    {
        FakeLauncher::Shared shared;
        // The launcher's own text has to come back unchanged, without the prefix used for URLs out
        // of scope.
        shared.answer = QStringLiteral("No application is associated with the specified file");
        HostServices host({QStringLiteral("velmora")}, std::make_unique<FakeLauncher>(shared));
        const HostResult result =
            QCoro::waitFor(openExternalUrl(host.bridge(), QStringLiteral("tel:+15550100")));
        QCOMPARE(result.error,
                 QStringLiteral("No application is associated with the specified file"));
    }

    void argumentsOfTheWrongKindAreRejected_data()
    {
        QTest::addColumn<QJsonObject>("args");
        QTest::newRow("no url") << QJsonObject{};
        QTest::newRow("url not text") << QJsonObject{{QStringLiteral("url"), 5}};
        // The URL is fine here; the boolean is what is of the wrong kind.
        QTest::newRow("with not text")
            << QJsonObject{{QStringLiteral("url"), "https://a.b"}, {QStringLiteral("with"), true}};
    }
    void argumentsOfTheWrongKindAreRejected()
    {
        QFETCH(QJsonObject, args);
        FakeLauncher::Shared shared;
        HostServices host({QStringLiteral("velmora")}, std::make_unique<FakeLauncher>(shared));
        // Calls the host by command name with raw JSON, because the typed parameters of
        // openExternalUrl cannot express these mistakes.
        const HostResult result =
            QCoro::waitFor(host.bridge().callHost(QStringLiteral("open_external_url"), args));
        QVERIFY(!result.ok());
        QVERIFY(shared.urls.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUrlScope)
#include "tst_urlscope.moc"
