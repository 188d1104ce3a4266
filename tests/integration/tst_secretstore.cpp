// The OS secret store (on Linux the Secret Service, spoken directly), run under
// scripts/with-secret-store, which gives a password-unlocked keyring like a desktop's: entries
// are the ones QtKeychain reads and writes, values survive a new store object, long values are
// split and joined (and shrink back to one entry), removals reach the store, an entry that
// vanished behind the marker's back is not taken for "never stored", the keyring answers once per
// run and is not asked where the store recorded nothing, a signed-in user is restored
// by a new client over the real store, and a store that never answers (a stopped daemon, a prompt
// nobody answers) holds nothing up. Every operation must finish within a bound.
#include "backend/backendclient.h"
#include "backend/keychainstore.h"
#include "backend/sessionmanager.h"
#include "support/devstackenv.h"
#include "support/manualclock.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <csignal>
#include <cstdio>
#include <qt6keychain/keychain.h>

using namespace velmora::backend;

namespace {

// Far above what a store that answers needs; an operation that loops on the store's answers or
// waits on a prompt does not finish within it.
constexpr int kBoundMs = 20000;

template <typename T> struct Finished
{
    bool done = false;
    T value{};
};
template <> struct Finished<void>
{
    bool done = false;
};

template <typename T>
QCoro::Task<> track(QCoro::Task<T> task, std::shared_ptr<Finished<T>> finished)
{
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
    } else {
        finished->value = co_await std::move(task);
    }
    finished->done = true;
}

// Starts a task; the caller waits for `done` with a bound.
template <typename T> std::shared_ptr<Finished<T>> launch(QCoro::Task<T>&& task)
{
    auto finished = std::make_shared<Finished<T>>();
    QCoro::Task<> tracking = track(std::move(task), finished);
    return finished;
}

template <typename T> bool within(const std::shared_ptr<Finished<T>>& finished, int ms = kBoundMs)
{
    return QTest::qWaitFor([&] { return finished->done; }, ms);
}

// Runs a task to its end, failing the test when it takes longer than the bound.
#define RUN(task, out)                                                                             \
    do {                                                                                           \
        auto finished_ = launch(task);                                                             \
        QVERIFY2(within(finished_), "a secret-store operation did not finish within the bound");   \
        out = finished_->value;                                                                    \
    } while (false)
#define RUN_VOID(task)                                                                             \
    do {                                                                                           \
        auto finished_ = launch(task);                                                             \
        QVERIFY2(within(finished_), "a secret-store operation did not finish within the bound");   \
    } while (false)

bool secretServiceOnBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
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
    // A new store object on the same entries; it lives as long as this, so that an operation
    // still under way when a test gives up never outlives its store.
    KeychainSecretStore* open(int chunkSize = 0)
    {
        KeychainSecretStore::Options o = options;
        o.chunkSize = chunkSize;
        opened.push_back(std::make_unique<KeychainSecretStore>(o));
        return opened.back().get();
    }
    std::vector<std::unique_ptr<KeychainSecretStore>> opened;
    // Whether the OS store holds `key`, asked behind the store object's back.
    QKeychain::Error rawRead(const QString& key) const
    {
        QKeychain::ReadPasswordJob job(options.service);
        job.setAutoDelete(false);
        job.setKey(key);
        return runRaw(job);
    }
    // The value QtKeychain reads under `key`, or none.
    std::optional<QString> rawValue(const QString& key) const
    {
        QKeychain::ReadPasswordJob job(options.service);
        job.setAutoDelete(false);
        job.setKey(key);
        if (runRaw(job) != QKeychain::NoError)
            return std::nullopt;
        return job.textData();
    }
    QKeychain::Error rawWrite(const QString& key, const QString& value) const
    {
        QKeychain::WritePasswordJob job(options.service);
        job.setAutoDelete(false);
        job.setKey(key);
        job.setTextData(value);
        return runRaw(job);
    }
    QKeychain::Error rawDelete(const QString& key) const
    {
        QKeychain::DeletePasswordJob job(options.service);
        job.setAutoDelete(false);
        job.setKey(key);
        return runRaw(job);
    }
    static QKeychain::Error runRaw(QKeychain::Job& job)
    {
        bool finished = false;
        QObject::connect(&job, &QKeychain::Job::finished, [&finished] { finished = true; });
        job.start();
        if (!QTest::qWaitFor([&] { return finished; }, kBoundMs))
            return QKeychain::OtherError;
        return job.error();
    }
};

} // namespace

class TestSecretStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void deletingAMissingEntrySucceeds();
    void roundTrip_data();
    void roundTrip();
    void entriesSharedWithQtKeychain_data();
    void entriesSharedWithQtKeychain();
    void vanishedEntryIsNotNeverStored();
    void restartRestoresTheUser();
    void storeGoneWhileOperationsWaitTheirTurn();
    void answersKnownForTheRun();
    void readOverlappingAWrite();
    void nothingRecordedAsksNoKeyring_data();
    void nothingRecordedAsksNoKeyring();
    void removalWithoutARecordLeavesOne();
    void storeThatNeverAnswers_data();
    void storeThatNeverAnswers();
#ifdef VELMORA_SECRET_SERVICE
    void malformedServiceAnswers_data();
    void malformedServiceAnswers();
#endif
};

void TestSecretStore::initTestCase()
{
    if (!secretServiceOnBus())
        QSKIP("No secret service on this session bus; run the tests through scripts/test (it "
              "starts a password-unlocked keyring).");
    // A keyring that is there must take a value without a prompt, like a desktop's.
    RealStore real;
    auto store = real.open();
    RUN_VOID(store->write("probe", "x"));
    QVERIFY2(!store->memoryOnly(), "the secret service did not take a value");
    RUN_VOID(store->remove("probe"));
}

void TestSecretStore::deletingAMissingEntrySucceeds()
{
    // What a desktop's keyring does, and what made chunk deletion loop before: a deletion of an
    // entry that never existed is no "not found".
    RealStore real;
    QCOMPARE(real.rawDelete(QStringLiteral("never-written")), QKeychain::NoError);
}

void TestSecretStore::roundTrip_data()
{
    QTest::addColumn<int>("chunkSize");
    QTest::addColumn<int>("length");

    QTest::newRow("one entry") << 0 << 3000;
    QTest::newRow("split into chunks") << 700 << 3000;
    QTest::newRow("exactly one chunk") << 700 << 700;
    QTest::newRow("many chunks") << 50 << 3000;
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
    const int chunks =
        chunkSize > 0 && length > chunkSize ? (length + chunkSize - 1) / chunkSize : 0;
    std::optional<QString> read;
    RUN_VOID(real.open(chunkSize)->write("session", value));
    RUN(real.open(chunkSize)->read("session"), read);
    QCOMPARE(read, std::optional<QString>(value));
    if (chunks > 0) {
        QCOMPARE(real.rawRead("session#1"), QKeychain::NoError);
        QCOMPARE(real.rawRead(QStringLiteral("session#%1").arg(chunks)), QKeychain::NoError);
    }

    // A shorter value leaves no stale chunks behind.
    RUN_VOID(real.open(chunkSize)->write("session", "short"));
    RUN(real.open(chunkSize)->read("session"), read);
    QCOMPARE(read, std::optional<QString>("short"));
    QCOMPARE(real.rawRead("session#1"), QKeychain::EntryNotFound);
    if (chunks > 0)
        QCOMPARE(real.rawRead(QStringLiteral("session#%1").arg(chunks)), QKeychain::EntryNotFound);

    // Long again, then removed: every piece goes.
    RUN_VOID(real.open(chunkSize)->write("session", value));
    RUN_VOID(real.open(chunkSize)->remove("session"));
    RUN(real.open(chunkSize)->read("session"), read);
    QCOMPARE(read, std::optional<QString>());
    QCOMPARE(real.rawRead("session"), QKeychain::EntryNotFound);
    if (chunks > 0)
        QCOMPARE(real.rawRead(QStringLiteral("session#%1").arg(chunks)), QKeychain::EntryNotFound);

    // The marker file holds no secret.
    QFile markers(real.options.markerFile);
    if (markers.open(QIODevice::ReadOnly))
        QVERIFY(!markers.readAll().contains("short"));
}

void TestSecretStore::entriesSharedWithQtKeychain_data()
{
    QTest::addColumn<QString>("value");

    // Around the cipher's 16-byte blocks (the padding takes a whole block at 16), and text that
    // is more bytes than characters.
    QTest::newRow("one byte") << QStringLiteral("x");
    QTest::newRow("15 bytes") << QString(15, u'a');
    QTest::newRow("16 bytes") << QString(16, u'b');
    QTest::newRow("17 bytes") << QString(17, u'c');
    QTest::newRow("non-ASCII") << QStringLiteral("jeton-é-ß-€-\U0001F511").repeated(40);
    QTest::newRow("a session's size") << QString(3000, u'z');
}

// Sessions kept by earlier builds (through QtKeychain) are read, and what the store writes now
// is what QtKeychain reads: same entries, same values, both ways.
void TestSecretStore::entriesSharedWithQtKeychain()
{
    QFETCH(QString, value);

    RealStore real;
    // Before the store's first write (no marker file yet), as after an update from such a build.
    std::optional<QString> read;
    QCOMPARE(real.rawWrite("other", value), QKeychain::NoError);
    RUN(real.open()->read("other"), read);
    QCOMPARE(read, std::optional<QString>(value));

    RUN_VOID(real.open()->write("session", value));
    QCOMPARE(real.rawValue("session"), std::optional<QString>(value));

    // Written again over QtKeychain's entry: QtKeychain reads the newer value.
    RUN_VOID(real.open()->write("other", QStringLiteral("newer")));
    QCOMPARE(real.rawValue("other"), std::optional<QString>(QStringLiteral("newer")));
    RUN_VOID(real.open()->remove("other"));
    QCOMPARE(real.rawRead("other"), QKeychain::EntryNotFound);
    RUN_VOID(real.open()->remove("session"));
}

void TestSecretStore::vanishedEntryIsNotNeverStored()
{
    RealStore real;
    RUN_VOID(real.open()->write("session", "token-record"));
    real.rawDelete("session"); // what a locked keyring looks like to a reader

    auto store = real.open();
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("No secret store answered .*in memory for this run"));
    std::optional<QString> read;
    RUN(store->read("session"), read);
    QCOMPARE(read, std::optional<QString>());
    QVERIFY(store->memoryOnly());
    // For the rest of the run the store keeps values in memory only.
    RUN_VOID(store->write("session", "new-record"));
    RUN(store->read("session"), read);
    QCOMPARE(read, std::optional<QString>("new-record"));
    QCOMPARE(real.rawRead("session"), QKeychain::EntryNotFound);
}

// Operations queue behind each other; a store freed while they wait (the end of a run with a
// read still out) must answer each of them without touching the freed store.
void TestSecretStore::storeGoneWhileOperationsWaitTheirTurn()
{
    RealStore real;
    RUN_VOID(real.open()->write("session", "token-record"));

    auto store = std::make_unique<KeychainSecretStore>(real.options);
    auto first = launch(store->read("session"));
    auto second = launch(store->read("session"));
    launch(store->write("other", "value"));
    auto third = launch(store->read("other"));
    QVERIFY(!first->done);
    store.reset();

    QVERIFY(within(first));
    QVERIFY(within(second));
    QVERIFY(within(third));
    QCOMPARE(second->value, std::optional<QString>());
    QCOMPARE(third->value, std::optional<QString>("value")); // what the run wrote last
    // Nothing was written behind the freed store's back.
    QCOMPARE(real.rawRead("other"), QKeychain::EntryNotFound);
}

// Start-up asks for the session several times: the keyring answers once per run, and what the
// run writes or removes afterwards is what later reads see.
void TestSecretStore::answersKnownForTheRun()
{
    RealStore real;
    RUN_VOID(real.open()->write("session", "token-record"));

    auto store = real.open();
    std::optional<QString> read;
    RUN(store->read("session"), read);
    QCOMPARE(read, std::optional<QString>("token-record"));
    // Changed behind the store's back: this run keeps the answer it had.
    QCOMPARE(real.rawWrite("session", "changed-elsewhere"), QKeychain::NoError);
    RUN(store->read("session"), read);
    QCOMPARE(read, std::optional<QString>("token-record"));

    RUN_VOID(store->write("session", "new-record"));
    RUN(store->read("session"), read);
    QCOMPARE(read, std::optional<QString>("new-record"));
    RUN(real.open()->read("session"), read);
    QCOMPARE(read, std::optional<QString>("new-record"));

    RUN_VOID(store->remove("session"));
    RUN(store->read("session"), read);
    QCOMPARE(read, std::optional<QString>());
    QCOMPARE(real.rawRead("session"), QKeychain::EntryNotFound);
}

// A read still out when a write is asked for answers the old value, and must not leave that
// value behind as the run's answer once the write is through.
void TestSecretStore::readOverlappingAWrite()
{
    RealStore real;
    RUN_VOID(real.open()->write("session", "old-record"));

    auto store = real.open();
    auto before = launch(store->read("session"));
    auto write = launch(store->write("session", "new-record"));
    QVERIFY(within(before));
    QVERIFY(within(write));
    QCOMPARE(before->value, std::optional<QString>("old-record"));
    std::optional<QString> read;
    RUN(store->read("session"), read);
    QCOMPARE(read, std::optional<QString>("new-record"));

    // The same with a removal.
    auto again = launch(store->read("session"));
    auto removal = launch(store->remove("session"));
    QVERIFY(within(again));
    QVERIFY(within(removal));
    RUN(store->read("session"), read);
    QCOMPARE(read, std::optional<QString>());
}

void TestSecretStore::nothingRecordedAsksNoKeyring_data()
{
    QTest::addColumn<bool>("markerFile");
    QTest::addColumn<bool>("asked");

    // The store's own record says it holds nothing there (it stored and removed something).
    QTest::newRow("recorded as nothing") << true << false;
    // No record at all (a first run, or the settings were cleared): only the keyring knows.
    QTest::newRow("no record") << false << true;
}

// An entry the store never recorded, put there behind its back, shows whether it asked.
void TestSecretStore::nothingRecordedAsksNoKeyring()
{
    QFETCH(bool, markerFile);
    QFETCH(bool, asked);

    RealStore real;
    if (markerFile) {
        RUN_VOID(real.open()->write("other", "value"));
        RUN_VOID(real.open()->remove("other"));
        QVERIFY(QFile::exists(real.options.markerFile));
    }
    QCOMPARE(real.rawWrite("session", "unrecorded"), QKeychain::NoError);

    auto store = real.open();
    // What start-up looks at before it asks: whether to get the signed-in screens ready.
    QCOMPARE(store->mayHold("session"), asked);
    std::optional<QString> read;
    RUN(store->read("session"), read);
    QCOMPARE(read, asked ? std::optional<QString>("unrecorded") : std::optional<QString>());
    QVERIFY(!store->memoryOnly());
    // A value written by the store is read back from the keyring by the next run.
    RUN_VOID(store->write("session", "recorded"));
    QVERIFY(store->mayHold("session"));
    QVERIFY(real.open()->mayHold("session"));
    RUN(real.open()->read("session"), read);
    QCOMPARE(read, std::optional<QString>("recorded"));
    RUN_VOID(store->remove("session"));
    QVERIFY(!store->mayHold("session"));
    QVERIFY(!real.open()->mayHold("session"));
}

// A sign-out on a machine whose record was cleared (or never written) leaves one: the next
// start knows nobody is signed in without asking the keyring.
void TestSecretStore::removalWithoutARecordLeavesOne()
{
    RealStore real;
    QCOMPARE(real.rawWrite("session", "unrecorded"), QKeychain::NoError);
    QVERIFY(!QFile::exists(real.options.markerFile));
    QVERIFY(real.open()->mayHold("session"));
    RUN_VOID(real.open()->remove("session"));
    QVERIFY(QFile::exists(real.options.markerFile));
    QVERIFY(!real.open()->mayHold("session"));
}

void TestSecretStore::restartRestoresTheUser()
{
    VELMORA_REQUIRE_DEVSTACK(env);
    RealStore real;
    QString userId;
    {
        auto store = real.open();
        BackendClient::Options options;
        options.store = store;
        options.contentVisible = false;
        auto client = velmora::testing::connectClient(env, options);
        std::optional<AuthError> failure;
        RUN(client->sessions().signInWithPassword(env.demoEmail(), env.demoPassword()), failure);
        QVERIFY(!failure);
        std::optional<Session> session;
        RUN(client->sessions().getSession(), session);
        QVERIFY(session);
        userId = session->userId;
        RUN_VOID(store->settled());
        QVERIFY(!store->memoryOnly());
    }
    auto store = real.open();
    BackendClient::Options options;
    options.store = store;
    options.contentVisible = false;
    auto client = velmora::testing::connectClient(env, options);
    std::optional<Session> session;
    RUN(client->sessions().getSession(), session);
    QVERIFY(session);
    QCOMPARE(session->userId, userId);
    QVERIFY(!store->memoryOnly());

    // The marker file says that a session is stored, and nothing more.
    QFile markers(real.options.markerFile);
    QVERIFY(markers.open(QIODevice::ReadOnly));
    QVERIFY(!markers.readAll().contains(session->accessToken.left(20).toUtf8()));

    std::optional<AuthError> failure;
    RUN(client->sessions().signOut(), failure);
    QVERIFY(!failure);
    QCOMPARE(real.rawRead(client->sessions().sessionKey()), QKeychain::EntryNotFound);
}

// ---- a store that never answers, in a child process on a bus of its own --------------------

namespace {

const char kChildVariable[] = "VELMORA_SECRETSTORE_CHILD";

// A child test process run to its end (killed after a bound), and what it printed.
struct ChildRun
{
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
    bool ok() const
    {
        return finished && exitCode == 0 && out.contains(QStringLiteral("CHILD-OK"));
    }
};

ChildRun runChild(QProcess& child, const QString& program, const QStringList& arguments)
{
    ChildRun run;
    child.start(program, arguments);
    run.finished = child.waitForFinished(3 * kBoundMs);
    if (!run.finished) {
        child.kill();
        child.waitForFinished(5000);
    }
    run.exitCode = child.exitCode();
    run.out = QString::fromUtf8(child.readAllStandardOutput());
    run.err = QString::fromUtf8(child.readAllStandardError());
    return run;
}
const QString kSecretValue = QStringLiteral("never-logged-secret-value");
constexpr qint64 kDeadlineMs = 5000;

// The child: the store (and, with a devstack, a signed-in client) over a secret service that does
// not answer. The store's deadline runs on a manual clock, so that "before the deadline" holds for
// as long as the child looks, and "after" comes when it says.
int childMain(const QByteArray& kind)
{
    auto fail = [](const char* why) {
        std::fprintf(stdout, "CHILD-FAIL: %s\n", why);
        return 1;
    };
    QTemporaryDir dir;
    velmora::testing::ManualClock clock;
    KeychainSecretStore::Options options;
    options.service =
        QStringLiteral("com.velmora.test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    options.markerFile = dir.filePath("markers.ini");
    options.deadline = std::chrono::milliseconds(kDeadlineMs);
    options.clock = &clock;
    KeychainSecretStore store(options);

    QString problem;
    const std::optional<velmora::testing::DevstackEnv> env =
        velmora::testing::DevstackEnv::load(&problem);
    std::unique_ptr<BackendClient> client;
    QString sessionKey = QStringLiteral("session");
    if (env) {
        BackendClient::Options clientOptions;
        clientOptions.store = &store;
        clientOptions.contentVisible = false;
        client = velmora::testing::connectClient(*env, clientOptions);
        // Start-up finds nothing stored; the store still answers reads.
        if (!QTest::qWaitFor([&] { return client->sessions().isStarted(); }, kBoundMs))
            return fail("start-up did not finish");
        if (store.memoryOnly())
            return fail("the store gave up before the test began");
        sessionKey = client->sessions().sessionKey();
    }

    // From here on the secret service does not answer.
    qint64 stoppedPid = 0;
    if (kind == "stopped") {
        QDBusConnection bus = QDBusConnection::sessionBus();
        const auto pid = bus.interface()->servicePid(QStringLiteral("org.freedesktop.secrets"));
        if (!pid.isValid() || pid.value() == 0)
            return fail("no secret service to stop");
        stoppedPid = pid.value();
        ::kill(pid_t(stoppedPid), SIGSTOP);
    }
    const auto resume = qScopeGuard([stoppedPid] {
        if (stoppedPid)
            ::kill(pid_t(stoppedPid), SIGCONT);
    });

    if (client) {
        // The store holds the write back for as long as the manual clock stands still.
        auto signIn =
            launch(client->sessions().signInWithPassword(env->demoEmail(), env->demoPassword()));
        if (!within(signIn) || signIn->value)
            return fail("sign-in did not complete while the store held its write");
        auto session = launch(client->sessions().getSession());
        if (!within(session) || !session->value)
            return fail("the new session was not there at once");
    } else {
        std::fprintf(stdout, "CHILD-NOTE: no devstack (%s)\n", qUtf8Printable(problem));
        auto write = launch(store.write(sessionKey, kSecretValue));
        auto read = launch(store.read(sessionKey));
        if (!within(read) || read->value != kSecretValue)
            return fail("a read after a write did not answer the new value at once");
    }
    if (store.memoryOnly())
        return fail("the store failed at once; no deadline was tested");
    // The parent checks that the log names the deadline as the reason.
    auto early = launch(store.settled());

    clock.advance(kDeadlineMs);
    if (!within(early))
        return fail("the store did not give up at its deadline");
    if (!store.memoryOnly())
        return fail("the store did not fall back to memory");
    auto kept = launch(store.read(sessionKey));
    if (!within(kept) || !kept->value)
        return fail("the value was not kept in memory");
    if (client) {
        auto session = launch(client->sessions().getSession());
        if (!within(session) || !session->value)
            return fail("the session was lost after the deadline");
    }
    std::fprintf(stdout, "CHILD-OK\n");
    return 0;
}

} // namespace

void TestSecretStore::storeThatNeverAnswers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("script");

    // The keyring of scripts/with-secret-store, its daemon stopped: a bus that never replies.
    QTest::newRow("daemon stopped")
        << "stopped"
        << "exec " VELMORA_SOURCE_DIR "/scripts/with-secret-store \"$@\"";
    // A keyring daemon without a login keyring: the first write asks for a new keyring's
    // password, and nobody answers.
    QTest::newRow("prompt nobody answers")
        << "prompt"
        << "mkdir -p \"$VELMORA_KEYRING_HOME/data\" \"$VELMORA_KEYRING_HOME/run\"\n"
           "chmod 700 \"$VELMORA_KEYRING_HOME/run\"\n"
           "XDG_DATA_HOME=\"$VELMORA_KEYRING_HOME/data\" "
           "XDG_RUNTIME_DIR=\"$VELMORA_KEYRING_HOME/run\" "
           "gnome-keyring-daemon --unlock --components=secrets </dev/null >/dev/null 2>&1\n"
           "exec \"$@\"";
}

void TestSecretStore::storeThatNeverAnswers()
{
    QFETCH(QString, kind);
    QFETCH(QString, script);
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
        QSKIP("needs dbus-run-session and gnome-keyring-daemon (scripts/bootstrap installs them)");

    QTemporaryDir home;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert(QStringLiteral("VELMORA_KEYRING_HOME"), home.path());
    environment.insert(QString::fromLatin1(kChildVariable), kind);
    child.setProcessEnvironment(environment);
    QStringList command{QStringLiteral("dbus-run-session"),
                        QStringLiteral("--"),
                        QStringLiteral("bash"),
                        QStringLiteral("-c"),
                        script,
                        QStringLiteral("child"),
                        QCoreApplication::applicationFilePath()};
    // A prompt needs a display to show on, as on a headless machine under Xvfb.
    if (kind == QStringLiteral("prompt")) {
        if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
            QSKIP("needs xvfb-run (scripts/bootstrap installs it)");
        environment.remove(QStringLiteral("DISPLAY"));
        child.setProcessEnvironment(environment);
        command.prepend(QStringLiteral("-a"));
        command.prepend(QStringLiteral("xvfb-run"));
    }
    const QString program = command.takeFirst();
    const ChildRun run = runChild(child, program, command);
    QVERIFY2(run.finished, "the child did not end");
    QVERIFY2(run.ok(), qPrintable(run.out + run.err));
    const QString& out = run.out;
    const QString& err = run.err;
    // One line says why, and no secret is in it.
    QCOMPARE(err.count(QStringLiteral("No secret store answered")), 1);
    QVERIFY(err.contains(QStringLiteral("no answer within")));
    QVERIFY(!err.contains(kSecretValue) && !out.contains(kSecretValue));
}

// ---- a secret service whose answers are malformed, in a child process on a bus of its own ----
#ifdef VELMORA_SECRET_SERVICE
namespace {

const char kFakeVariable[] = "VELMORA_SECRETSTORE_FAKE";

struct FakeSecret
{
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument& operator<<(QDBusArgument& out, const FakeSecret& secret)
{
    out.beginStructure();
    out << secret.session << secret.parameters << secret.value << secret.contentType;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, FakeSecret& secret)
{
    in.beginStructure();
    in >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    in.endStructure();
    return in;
}

// Answers the calls a read makes, each as the scenario says; "valid" answers are well formed.
class FakeSecretService : public QDBusVirtualObject
{
public:
    explicit FakeSecretService(QByteArray scenario) : m_scenario(std::move(scenario)) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        QDBusMessage reply;
        if (member == QLatin1String("OpenSession")) {
            if (m_scenario == "open-signature")
                reply = message.createReply(QStringLiteral("no session"));
            else
                reply = message.createReply(
                    {QVariant::fromValue(QDBusVariant(m_scenario == "weak-key"
                                                          ? QByteArray(1, '\x01')
                                                          : QByteArray(128, '\x02'))),
                     QVariant::fromValue(QDBusObjectPath("/org/freedesktop/secrets/session/1"))});
        } else if (member == QLatin1String("SearchItems")) {
            QList<QDBusObjectPath> unlocked;
            // Far more than any store holds: the client looks at a bounded number.
            for (int i = 0; i < (m_scenario == "many-items" ? 100000 : 1); ++i)
                unlocked.append(QDBusObjectPath(QStringLiteral("/item/%1").arg(i)));
            reply = message.createReply(
                {QVariant::fromValue(unlocked), QVariant::fromValue(QList<QDBusObjectPath>())});
        } else if (member == QLatin1String("GetSecret")) {
            FakeSecret secret{QDBusObjectPath("/org/freedesktop/secrets/session/1"),
                              QByteArray(m_scenario == "ragged-value" ? 16 : 5, 'i'),
                              QByteArray(m_scenario == "ragged-value" ? 17 : 16, 'v'),
                              QStringLiteral("text/plain")};
            reply = message.createReply(QVariant::fromValue(secret));
        } else {
            reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                             QStringLiteral("not in this fake"));
        }
        connection.send(reply);
        return true;
    }

private:
    QByteArray m_scenario;
};

int fakeChildMain(const QByteArray& scenario)
{
    auto fail = [](const char* why) {
        std::fprintf(stdout, "CHILD-FAIL: %s\n", why);
        return 1;
    };
    qDBusRegisterMetaType<FakeSecret>();
    // The service on a connection of its own, so that the store's calls cross the bus.
    QDBusConnection service =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake"));
    FakeSecretService fake(scenario);
    if (!service.registerVirtualObject(QStringLiteral("/"), &fake, QDBusConnection::SubPath) ||
        !service.registerService(QStringLiteral("org.freedesktop.secrets")))
        return fail("cannot offer the fake service");

    QTemporaryDir dir;
    KeychainSecretStore::Options options;
    options.service = QStringLiteral("com.velmora.test-fake");
    options.markerFile = dir.filePath("markers.ini");
    options.deadline = std::chrono::milliseconds(kBoundMs);
    options.secretService = true;
    KeychainSecretStore store(options);
    auto read = launch(store.read(QStringLiteral("session")));
    if (!within(read))
        return fail("the read did not end");
    if (read->value)
        return fail("a malformed answer was taken for a value");
    if (!store.memoryOnly())
        return fail("the store did not give up on the service");
    // What the run writes from here on is still answered, from memory.
    auto write = launch(store.write(QStringLiteral("session"), kSecretValue));
    auto again = launch(store.read(QStringLiteral("session")));
    if (!within(write) || !within(again) || again->value != kSecretValue)
        return fail("the store lost a value after the failure");
    std::fprintf(stdout, "CHILD-OK\n");
    return 0;
}

} // namespace

void TestSecretStore::malformedServiceAnswers_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("reason");

    QTest::newRow("session of the wrong form") << "open-signature"
                                               << "unexpected answer to OpenSession";
    // A public key of 1 would make the shared secret known to anyone on the bus.
    QTest::newRow("weak session key") << "weak-key"
                                      << "weak key in the answer to OpenSession";
    QTest::newRow("IV of the wrong size") << "short-iv"
                                          << "the secret could not be decrypted";
    QTest::newRow("value not in whole blocks") << "ragged-value"
                                               << "the secret could not be decrypted";
    QTest::newRow("endless list of entries") << "many-items"
                                             << "the secret could not be decrypted";
}

// A service that answers, but not as the protocol says: every read ends, takes nothing for a
// value, and the store says why once and keeps the run's values in memory.
void TestSecretStore::malformedServiceAnswers()
{
    QFETCH(QString, scenario);
    QFETCH(QString, reason);
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty())
        QSKIP("needs dbus-run-session (scripts/bootstrap installs it)");

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert(QString::fromLatin1(kFakeVariable), scenario);
    child.setProcessEnvironment(environment);
    const ChildRun run = runChild(child, QStringLiteral("dbus-run-session"),
                                  {QStringLiteral("--"), QCoreApplication::applicationFilePath()});
    QVERIFY2(run.finished, "the child did not end");
    QVERIFY2(run.ok(), qPrintable(run.out + run.err));
    const QString& out = run.out;
    const QString& err = run.err;
    QCOMPARE(err.count(QStringLiteral("No secret store answered")), 1);
    QVERIFY2(err.contains(reason), qPrintable(err));
    QVERIFY(!err.contains(kSecretValue) && !out.contains(kSecretValue));
}
#endif

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
#ifdef VELMORA_SECRET_SERVICE
    const QByteArray scenario = qgetenv(kFakeVariable);
    if (!scenario.isEmpty())
        return fakeChildMain(scenario);
#endif
    const QByteArray kind = qgetenv(kChildVariable);
    if (!kind.isEmpty())
        return childMain(kind);
    TestSecretStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_secretstore.moc"
