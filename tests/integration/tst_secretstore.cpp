// The OS secret store through QtKeychain (run under scripts/with-secret-store): values survive a
// new store object, long values are split and joined, removals reach the store, an entry that
// vanished behind the marker's back is not taken for "never stored", and a signed-in user is
// restored by a new client over the real store.
#include "backendclient.h"
#include "devstackenv.h"
#include "keychainstore.h"
#include "sessionmanager.h"

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <qt6keychain/keychain.h>

using namespace velmora::backend;

namespace {

template <typename T> T run(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

// Entries of the real store under a service name of this test run only.
struct RealStore
{
    QTemporaryDir dir;
    KeychainSecretStore::Options options;

    RealStore()
    {
        options.service = QStringLiteral("com.velmora.test-") +
                          QUuid::createUuid().toString(QUuid::WithoutBraces);
        options.markerFile = dir.filePath("markers.ini");
    }
    std::unique_ptr<KeychainSecretStore> open(int chunkSize = 0) const
    {
        KeychainSecretStore::Options o = options;
        o.chunkSize = chunkSize;
        return std::make_unique<KeychainSecretStore>(o);
    }
    // Whether the OS store holds `key`, asked behind the store object's back.
    QKeychain::Error rawRead(const QString& key) const
    {
        QKeychain::ReadPasswordJob job(options.service);
        job.setAutoDelete(false);
        job.setKey(key);
        QEventLoop loop;
        QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
        job.start();
        loop.exec();
        return job.error();
    }
    void rawDelete(const QString& key) const
    {
        QKeychain::DeletePasswordJob job(options.service);
        job.setAutoDelete(false);
        job.setKey(key);
        QEventLoop loop;
        QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
        job.start();
        loop.exec();
    }
};

} // namespace

class TestSecretStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void vanishedEntryIsNotNeverStored();
    void restartRestoresTheUser();
};

void TestSecretStore::initTestCase()
{
    RealStore real;
    auto store = real.open();
    run(store->write("probe", "x"));
    if (store->memoryOnly())
        QSKIP("No secret service answered on this session bus; run the tests through "
              "scripts/test (it starts an unlocked keyring).");
    run(store->remove("probe"));
}

void TestSecretStore::roundTrip_data()
{
    QTest::addColumn<int>("chunkSize");
    QTest::addColumn<int>("length");

    QTest::newRow("one entry") << 0 << 3000;
    QTest::newRow("split into chunks") << 700 << 3000;
    QTest::newRow("exactly one chunk") << 700 << 700;
}

void TestSecretStore::roundTrip()
{
    QFETCH(int, chunkSize);
    QFETCH(int, length);

    RealStore real;
    QString value;
    for (int i = 0; i < length; ++i)
        value.append(QChar(u'a' + i % 26));
    value.replace(0, 2, QStringLiteral("é\""));
    run(real.open(chunkSize)->write("session", value));
    QCOMPARE(run(real.open(chunkSize)->read("session")), std::optional<QString>(value));
    if (chunkSize > 0 && length > chunkSize)
        QCOMPARE(real.rawRead("session#1"), QKeychain::NoError);

    // A shorter value leaves no stale chunks behind.
    run(real.open(chunkSize)->write("session", "short"));
    QCOMPARE(run(real.open(chunkSize)->read("session")), std::optional<QString>("short"));
    QCOMPARE(real.rawRead("session#1"), QKeychain::EntryNotFound);

    run(real.open(chunkSize)->remove("session"));
    QCOMPARE(run(real.open(chunkSize)->read("session")), std::optional<QString>());
    QCOMPARE(real.rawRead("session"), QKeychain::EntryNotFound);

    // The marker file holds no secret.
    QFile markers(real.options.markerFile);
    if (markers.open(QIODevice::ReadOnly))
        QVERIFY(!markers.readAll().contains("short"));
}

void TestSecretStore::vanishedEntryIsNotNeverStored()
{
    RealStore real;
    run(real.open()->write("session", "token-record"));
    real.rawDelete("session"); // what a locked keyring looks like to a reader

    auto store = real.open();
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("No secret store answered .*in memory for this run"));
    QCOMPARE(run(store->read("session")), std::optional<QString>());
    QVERIFY(store->memoryOnly());
    // For the rest of the run the store keeps values in memory only.
    run(store->write("session", "new-record"));
    QCOMPARE(run(store->read("session")), std::optional<QString>("new-record"));
    QCOMPARE(real.rawRead("session"), QKeychain::EntryNotFound);
}

void TestSecretStore::restartRestoresTheUser()
{
    VELMORA_REQUIRE_DEVSTACK(env);
    RealStore real;
    QString userId;
    {
        auto store = real.open();
        BackendClient::Options options;
        options.store = store.get();
        options.contentVisible = false;
        auto client = velmora::testing::connectClient(env, options);
        QVERIFY(!run(client->sessions().signInWithPassword(env.demoEmail(), env.demoPassword())));
        userId = run(client->sessions().getSession())->userId;
        QVERIFY(!store->memoryOnly());
    }
    auto store = real.open();
    BackendClient::Options options;
    options.store = store.get();
    options.contentVisible = false;
    auto client = velmora::testing::connectClient(env, options);
    const auto session = run(client->sessions().getSession());
    QVERIFY(session);
    QCOMPARE(session->userId, userId);
    QVERIFY(!store->memoryOnly());

    // The marker file says that a session is stored, and nothing more.
    QFile markers(real.options.markerFile);
    QVERIFY(markers.open(QIODevice::ReadOnly));
    QVERIFY(!markers.readAll().contains(session->accessToken.left(20).toUtf8()));

    QVERIFY(!run(client->sessions().signOut()));
    QCOMPARE(real.rawRead(client->sessions().sessionKey()), QKeychain::EntryNotFound);
}

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_secretstore.moc"
