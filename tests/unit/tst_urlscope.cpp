#include "hostservices.h"

#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace velmora::shell;

namespace {

// Plays the system's URL handler: records what it was asked, answers as told, and can be held.
class FakeLauncher final : public UrlLauncher
{
public:
    struct Shared
    {
        QMutex lock;
        QStringList urls;
        QThread* thread = nullptr;
        std::optional<QString> answer;
        QSemaphore* hold = nullptr;
    };
    explicit FakeLauncher(Shared& shared) : m_shared(shared) {}
    std::optional<QString> launch(const QString& url) override
    {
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

        QTest::newRow("mailto") << "mailto:support@velmora.com" << false << QString() << QString();
        QTest::newRow("tel") << "tel:+1-555-0100" << false << QString() << QString();
        QTest::newRow("http") << "http://127.0.0.1:54321/auth/v1/authorize?provider=google" << false
                              << QString() << QString();
        QTest::newRow("https") << "https://velmora.com/" << false << QString() << QString();
        QTest::newRow("scheme in capitals")
            << "HTTPS://VELMORA.COM" << false << QString() << QString();
        QTest::newRow("ftp") << "ftp://files.example.com/a" << false << QString()
                             << kNotAllowed + "ftp://files.example.com/a";
        QTest::newRow("file") << "file:///etc/passwd" << false << QString()
                              << kNotAllowed + "file:///etc/passwd";
        QTest::newRow("relative path")
            << "/auth/v1/authorize" << false << QString() << kNotAllowed + "/auth/v1/authorize";
        QTest::newRow("no scheme")
            << "velmora.com" << false << QString() << kNotAllowed + "velmora.com";
        QTest::newRow("empty") << "" << false << QString() << kNotAllowed;
        QTest::newRow("https without host")
            << "https://" << false << QString() << kNotAllowed + "https://";
        QTest::newRow("script") << "javascript:alert(1)" << false << QString()
                                << kNotAllowed + "javascript:alert(1)";
        QTest::newRow("our own scheme") << "velmora://auth-callback" << false << QString()
                                        << kNotAllowed + "velmora://auth-callback";
        QTest::newRow("https with a program") << "https://velmora.com" << true << "firefox"
                                              << kNotAllowed + "https://velmora.com with firefox";
        QTest::newRow("mailto with empty program")
            << "mailto:a@b.c" << true << "" << kNotAllowed + "mailto:a@b.c with ";
        QTest::newRow("file with a program")
            << "file:///bin/sh" << true << "sh" << kNotAllowed + "file:///bin/sh with sh";
    }
    void scope()
    {
        QFETCH(QString, url);
        QFETCH(bool, hasWith);
        QFETCH(QString, with);
        QFETCH(QString, rejection);

        FakeLauncher::Shared shared;
        HostServices host({QStringLiteral("velmora")}, std::make_unique<FakeLauncher>(shared));
        const HostResult result = QCoro::waitFor(
            openExternalUrl(host.bridge(), url, hasWith ? std::optional(with) : std::nullopt));
        if (rejection.isEmpty()) {
            QVERIFY2(result.ok(), qPrintable(result.error.value_or(QString())));
            QVERIFY(result.value.isNull());
            QCOMPARE(shared.urls, QStringList{url});
        } else {
            QCOMPARE(result.error, rejection);
            QVERIFY(shared.urls.isEmpty()); // nothing was opened
        }
    }

    void opensOffTheCallersThreadAndResolvesWhenTheSystemTookIt()
    {
        QSemaphore hold;
        FakeLauncher::Shared shared;
        shared.hold = &hold;
        HostServices host({QStringLiteral("velmora")}, std::make_unique<FakeLauncher>(shared));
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
        QTimer::singleShot(0, [&] { timerRan = true; });
        QTRY_VERIFY_WITH_TIMEOUT(timerRan, 30000);
        QVERIFY(!done);

        hold.release();
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QVERIFY(result.ok());
        QVERIFY(shared.thread != nullptr);
        QVERIFY(shared.thread != QThread::currentThread());
    }

    void systemRefusalIsTheRejectionText()
    {
        FakeLauncher::Shared shared;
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
        QTest::newRow("with not text")
            << QJsonObject{{QStringLiteral("url"), "https://a.b"}, {QStringLiteral("with"), true}};
    }
    void argumentsOfTheWrongKindAreRejected()
    {
        QFETCH(QJsonObject, args);
        FakeLauncher::Shared shared;
        HostServices host({QStringLiteral("velmora")}, std::make_unique<FakeLauncher>(shared));
        const HostResult result =
            QCoro::waitFor(host.bridge().callHost(QStringLiteral("open_external_url"), args));
        QVERIFY(!result.ok());
        QVERIFY(shared.urls.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUrlScope)
#include "tst_urlscope.moc"
