#include "backend/keychainstore.h"

#include "backend/clock.h"
#include "backend/detach.h"
#ifdef VELMORA_SECRET_SERVICE
#include "backend/secretservice.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <qt6keychain/keychain.h>

namespace velmora::backend {

Q_LOGGING_CATEGORY(lcSecretStore, "velmora.secretstore")

namespace {

const QString kChunkHeader = QString::fromUtf8("velmora-chunks:");
const QString kStored = QString::fromUtf8("stored");
const QString kRemoved = QString::fromUtf8("removed");

QString chunkKey(const QString& key, int index)
{
    return key + QString::fromUtf8("#") + QString::number(index);
}

// The number of chunks a stored header announces (at most kMaxChunks), or 0 when the value is
// not chunked.
int chunkCount(const QString& value)
{
    if (!value.startsWith(kChunkHeader))
        return 0;
    bool ok = false;
    const int count = value.mid(kChunkHeader.size()).toInt(&ok);
    return ok && count > 0 ? qMin(count, KeychainSecretStore::kMaxChunks) : 0;
}

// A marker reads "stored" or "removed", with ":<chunks>" when the value was split.
struct MarkerState
{
    QString state;
    int chunks = 0;
};

MarkerState parseMarker(const QString& text)
{
    MarkerState out;
    const qsizetype colon = text.indexOf(u':');
    out.state = colon < 0 ? text : text.left(colon);
    if (colon >= 0)
        out.chunks = qBound(0, text.mid(colon + 1).toInt(), KeychainSecretStore::kMaxChunks);
    return out;
}

QString markerText(const QString& state, int chunks)
{
    return chunks > 0 ? state + QString::fromUtf8(":") + QString::number(chunks) : state;
}

// Opens a latch when the scope ends, whatever way it ends.
struct TurnGuard
{
    std::shared_ptr<AsyncLatch> latch;
    ~TurnGuard() { latch->open(); }
};

struct JobDeleter
{
    void operator()(QKeychain::Job* job) const
    {
        if (job)
            job->deleteLater();
    }
};
template <typename J> using JobPtr = std::unique_ptr<J, JobDeleter>;

struct JobWait
{
    AsyncLatch done;
    bool finished = false;
};

// Opens a wait's latch once the deadline has passed (whatever else opened it first).
template <typename Wait> QCoro::Task<> expire(Clock& clock, qint64 ms, std::shared_ptr<Wait> wait)
{
    co_await clock.sleep(ms);
    wait->done.open();
}

// Runs a job until it finishes or the deadline passes; false on the deadline. A job left behind
// deletes itself whenever it finishes.
template <typename J>
QCoro::Task<bool> runJob(JobPtr<J>& job, Clock& clock, std::chrono::milliseconds deadline)
{
    const auto wait = std::make_shared<JobWait>();
    QObject::connect(job.get(), &QKeychain::Job::finished, job.get(), [wait] {
        wait->finished = true;
        wait->done.open();
    });
    job->start();
    if (!wait->finished)
        detach(expire(clock, deadline.count(), wait));
    co_await wait->done.wait();
    if (!wait->finished) {
        job->setAutoDelete(true);
        (void)job.release();
    }
    co_return wait->finished;
}

#ifdef VELMORA_SECRET_SERVICE
struct ServiceWait
{
    AsyncLatch done;
    std::optional<SecretServiceClient::Result> result;
};

QCoro::Task<> finishInto(QCoro::Task<SecretServiceClient::Result> operation,
                         std::shared_ptr<ServiceWait> wait)
{
    wait->result = co_await std::move(operation);
    wait->done.open();
}

// Runs an operation until it finishes or the deadline passes; none on the deadline. An operation
// left behind runs on to its own end (the client bounds every call and prompt).
QCoro::Task<std::optional<SecretServiceClient::Result>>
runService(QCoro::Task<SecretServiceClient::Result> operation, Clock& clock,
           std::chrono::milliseconds deadline)
{
    const auto wait = std::make_shared<ServiceWait>();
    detach(finishInto(std::move(operation), wait));
    if (!wait->result)
        detach(expire(clock, deadline.count(), wait));
    co_await wait->done.wait();
    co_return wait->result;
}
#endif

QString deadlineText(std::chrono::milliseconds deadline)
{
    return QString::fromUtf8("no answer within %1 ms").arg(deadline.count());
}

} // namespace

KeychainSecretStore::Options KeychainSecretStore::defaultOptions(const QString& appId)
{
    Options options;
    options.service = appId;
    options.markerFile = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QString::fromUtf8("/") + options.service +
                         QString::fromUtf8("/secret-store.ini");
#ifdef Q_OS_WIN
    options.chunkSize = 1000; // UTF-16 in a 2,560-byte credential blob, with room to spare
#endif
    return options;
}

bool KeychainSecretStore::secretServiceByDefault()
{
#ifdef VELMORA_SECRET_SERVICE
    // KDE's sessions keep QtKeychain's entries in KWallet, which QtKeychain goes on using there.
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP").toLower();
    return !desktop.split(':').contains("kde") && qEnvironmentVariableIsEmpty("KDE_FULL_SESSION");
#else
    return false;
#endif
}

KeychainSecretStore::KeychainSecretStore(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_clock(m_options.clock)
{
    if (!m_clock) {
        m_ownClock = std::make_unique<SystemClock>();
        m_clock = m_ownClock.get();
    }
}

KeychainSecretStore::~KeychainSecretStore() = default;

QString KeychainSecretStore::marker(const QString& key) const
{
    QSettings settings(m_options.markerFile, QSettings::IniFormat);
    return settings.value(QString::fromUtf8("entries/") + QString::fromLatin1(key.toUtf8().toHex()))
        .toString();
}

std::optional<std::optional<QString>> KeychainSecretStore::knownAnswer(const QString& key) const
{
    // What this run wrote or removed last, whether or not the OS store has it yet; else what the
    // OS store answered this run.
    if (const auto it = m_latest.constFind(key); it != m_latest.cend())
        return it->value;
    if (const auto it = m_known.constFind(key); it != m_known.cend())
        return *it;
    return std::nullopt;
}

bool KeychainSecretStore::mayHold(const QString& key) const
{
    if (const auto known = knownAnswer(key))
        return known->has_value();
    if (m_memoryOnly)
        return m_memory.contains(key);
    return !nothingStored(key);
}

bool KeychainSecretStore::nothingStored(const QString& key) const
{
    // Without the file there is no record to trust (a first run, or the settings were cleared).
    return QFileInfo::exists(m_options.markerFile) && marker(key).isEmpty();
}

void KeychainSecretStore::setMarker(const QString& key, const QString& state)
{
    QSettings settings(m_options.markerFile, QSettings::IniFormat);
    const QString name = QString::fromUtf8("entries/") + QString::fromLatin1(key.toUtf8().toHex());
    if (state.isEmpty())
        settings.remove(name);
    else
        settings.setValue(name, state);
    settings.sync();
    // A removal that leaves nothing to write must still leave the record: without the file the
    // next start cannot trust it and asks the keyring.
    if (!QFileInfo::exists(m_options.markerFile)) {
        const QFileInfo file(m_options.markerFile);
        QDir().mkpath(file.absolutePath());
        QFile empty(file.absoluteFilePath());
        if (!empty.open(QIODevice::WriteOnly))
            qCWarning(lcSecretStore, "cannot write %s", qUtf8Printable(m_options.markerFile));
    }
}

void KeychainSecretStore::fallBack(const QString& reason)
{
    if (m_memoryOnly)
        return;
    m_memoryOnly = true;
    m_known.clear();
    qCWarning(lcSecretStore).noquote() << "No secret store answered (" + reason +
                                              "); the session is kept in memory for this run only.";
}

std::shared_ptr<AsyncLatch> KeychainSecretStore::takeTurn(std::shared_ptr<AsyncLatch>& previous)
{
    previous = m_tail;
    m_tail = std::make_shared<AsyncLatch>();
    return m_tail;
}

quint64 KeychainSecretStore::remember(const QString& key, const std::optional<QString>& value)
{
    m_known.remove(key);
    m_latest.insert(key, Latest{++m_serial, value});
    return m_serial;
}

void KeychainSecretStore::forget(const QString& key, quint64 serial)
{
    const auto it = m_latest.constFind(key);
    if (it != m_latest.cend() && it->serial == serial)
        m_latest.erase(it);
}

QCoro::Task<> KeychainSecretStore::settled()
{
    const std::shared_ptr<AsyncLatch> tail = m_tail;
    if (tail)
        co_await tail->wait();
}

QCoro::Task<KeychainSecretStore::Answer> KeychainSecretStore::serviceEntry(EntryOp op, QString key,
                                                                           QString value)
{
    Answer answer;
#ifdef VELMORA_SECRET_SERVICE
    if (!m_secretService)
        m_secretService = SecretServiceClient::create(m_options.service);
    SecretServiceClient& client = *m_secretService;
    QCoro::Task<SecretServiceClient::Result> operation = op == EntryOp::Read ? client.read(key)
                                                         : op == EntryOp::Write
                                                             ? client.write(key, value)
                                                             : client.remove(key);
    const std::chrono::milliseconds deadline = m_options.deadline;
    const auto result = co_await runService(std::move(operation), *m_clock, deadline);
    if (!result) {
        answer.errorText = deadlineText(deadline);
    } else if (result->status == SecretServiceClient::Status::Ok) {
        answer.outcome = Outcome::Ok;
        answer.value = result->value;
    } else if (result->status == SecretServiceClient::Status::NotFound) {
        answer.outcome = Outcome::NotFound;
    } else {
        answer.errorText = result->error;
    }
#else
    Q_UNUSED(op);
    Q_UNUSED(key);
    Q_UNUSED(value);
    answer.errorText = QString::fromUtf8("no Secret Service client in this build");
#endif
    co_return answer;
}

QCoro::Task<KeychainSecretStore::Answer> KeychainSecretStore::readEntry(QString key)
{
    if (m_options.secretService)
        co_return co_await serviceEntry(EntryOp::Read, key);
    JobPtr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(m_options.service));
    job->setAutoDelete(false);
    job->setKey(key);
    const std::chrono::milliseconds deadline = m_options.deadline;
    Answer answer;
    if (!co_await runJob(job, *m_clock, deadline)) {
        answer.errorText = deadlineText(deadline);
    } else if (job->error() == QKeychain::NoError) {
        answer.outcome = Outcome::Ok;
        answer.value = job->textData();
    } else if (job->error() == QKeychain::EntryNotFound) {
        answer.outcome = Outcome::NotFound;
    } else {
        answer.errorText = job->errorString();
    }
    co_return answer;
}

QCoro::Task<KeychainSecretStore::Answer> KeychainSecretStore::writeEntry(QString key, QString value)
{
    if (m_options.secretService)
        co_return co_await serviceEntry(EntryOp::Write, key, value);
    JobPtr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(m_options.service));
    job->setAutoDelete(false);
    job->setKey(key);
    job->setTextData(value);
    const std::chrono::milliseconds deadline = m_options.deadline;
    Answer answer;
    if (!co_await runJob(job, *m_clock, deadline))
        answer.errorText = deadlineText(deadline);
    else if (job->error() == QKeychain::NoError)
        answer.outcome = Outcome::Ok;
    else
        answer.errorText = job->errorString();
    co_return answer;
}

QCoro::Task<KeychainSecretStore::Answer> KeychainSecretStore::deleteEntry(QString key)
{
    if (m_options.secretService)
        co_return co_await serviceEntry(EntryOp::Delete, key);
    JobPtr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(m_options.service));
    job->setAutoDelete(false);
    job->setKey(key);
    const std::chrono::milliseconds deadline = m_options.deadline;
    Answer answer;
    if (!co_await runJob(job, *m_clock, deadline))
        answer.errorText = deadlineText(deadline);
    else if (job->error() == QKeychain::NoError)
        answer.outcome = Outcome::Ok;
    else if (job->error() == QKeychain::EntryNotFound)
        answer.outcome = Outcome::NotFound;
    else
        answer.errorText = job->errorString();
    co_return answer;
}

QCoro::Task<KeychainSecretStore::Answer> KeychainSecretStore::readValue(QString key)
{
    Answer head = co_await readEntry(key);
    const int count = head.outcome == Outcome::Ok ? chunkCount(head.value) : 0;
    if (count == 0)
        co_return head;
    QString joined;
    for (int i = 1; i <= count; ++i) {
        const QString partKey = chunkKey(key, i);
        const Answer part = co_await readEntry(partKey);
        if (part.outcome != Outcome::Ok) {
            // A value with a missing piece is no value.
            Answer broken = part;
            if (broken.outcome == Outcome::Ok || broken.outcome == Outcome::NotFound)
                broken.outcome = Outcome::NotFound;
            co_return broken;
        }
        joined += part.value;
    }
    head.value = joined;
    co_return head;
}

QCoro::Task<KeychainSecretStore::Answer> KeychainSecretStore::deleteChunks(QString key, int from,
                                                                           int to)
{
    // Deleting an entry that does not exist may answer success or "not found": neither says
    // anything about the next chunk, so only the known ones are deleted.
    Answer out;
    out.outcome = Outcome::Ok;
    for (int i = qMax(from, 1); i <= qMin(to, kMaxChunks); ++i) {
        const QString partKey = chunkKey(key, i);
        const Answer answer = co_await deleteEntry(partKey);
        if (answer.outcome == Outcome::Failed)
            co_return answer;
    }
    co_return out;
}

QCoro::Task<KeychainSecretStore::Answer> KeychainSecretStore::storedChunks(QString key)
{
    Answer out;
    out.outcome = Outcome::Ok;
    out.chunks = parseMarker(marker(key)).chunks;
    if (m_options.chunkSize <= 0 && out.chunks == 0)
        co_return out; // nothing here was ever split
    const Answer head = co_await readEntry(key);
    if (head.outcome == Outcome::Failed)
        co_return head;
    if (head.outcome == Outcome::Ok)
        out.chunks = qMax(out.chunks, chunkCount(head.value));
    co_return out;
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key)
{
    // This run may have the answer already (see knownAnswer()): no keyring round trip then.
    if (const auto known = knownAnswer(key))
        co_return *known;
    // Taken before the wait: the store may be gone when the turn comes.
    QPointer guard(this);
    std::shared_ptr<AsyncLatch> previous;
    TurnGuard turn{takeTurn(previous)};
    if (previous)
        co_await previous->wait();
    if (!guard)
        co_return std::nullopt;
    if (const auto known = knownAnswer(key))
        co_return *known;
    if (m_memoryOnly) {
        std::optional<QString> value;
        if (m_memory.contains(key))
            value = m_memory.value(key);
        co_return value;
    }

    if (nothingStored(key)) {
        // Nothing of ours is under this key: a user who stored nothing is spared the keyring's
        // round trips (and, where it is locked, its unlock prompt) at every start.
        m_known.insert(key, std::nullopt);
        co_return std::nullopt;
    }
    const Answer answer = co_await readValue(key);
    if (!guard)
        co_return std::nullopt;
    const MarkerState state = parseMarker(marker(key));
    switch (answer.outcome) {
    case Outcome::Ok:
        if (state.state == kRemoved) {
            // A removal that did not reach the store earlier: finish it now.
            const int chunks = qMax(state.chunks, chunkCount(answer.value));
            const Answer head = co_await deleteEntry(key);
            if (!guard)
                co_return std::nullopt;
            const Answer parts =
                head.outcome == Outcome::Failed ? head : co_await deleteChunks(key, 1, chunks);
            if (guard && parts.outcome != Outcome::Failed)
                setMarker(key, QString());
            co_return std::nullopt;
        }
        // A write or removal asked for meanwhile waits its turn behind this read and is newer.
        if (!m_latest.contains(key))
            m_known.insert(key, answer.value);
        co_return answer.value;
    case Outcome::NotFound:
        if (state.state == kStored) {
            fallBack(
                QString::fromUtf8("a stored entry could not be read; the keyring may be locked"));
            co_return std::nullopt;
        }
        if (!m_latest.contains(key))
            m_known.insert(key, std::nullopt);
        co_return std::nullopt;
    case Outcome::Failed:
        fallBack(answer.errorText);
        co_return std::nullopt;
    }
    co_return std::nullopt;
}

QCoro::Task<> KeychainSecretStore::write(QString key, QString value)
{
    const quint64 serial = remember(key, value);
    // Taken before the wait: the store may be gone when the turn comes.
    QPointer guard(this);
    std::shared_ptr<AsyncLatch> previous;
    TurnGuard turn{takeTurn(previous)};
    if (previous)
        co_await previous->wait();
    if (!guard)
        co_return;
    auto keepInMemory = [&] {
        m_memory.insert(key, value);
        // What the OS store still holds is older than this value: a later run drops it.
        const MarkerState state = parseMarker(marker(key));
        if (state.state == kStored)
            setMarker(key, markerText(kRemoved, state.chunks));
        forget(key, serial);
    };
    if (m_memoryOnly) {
        keepInMemory();
        co_return;
    }

    QStringList pieces;
    const int size = m_options.chunkSize;
    if (size > 0 && value.size() > size) {
        for (qsizetype at = 0; at < value.size(); at += size)
            pieces.append(value.mid(at, size));
    }
    if (pieces.size() > kMaxChunks) {
        fallBack(
            QString::fromUtf8("a value of %1 characters is too long for it").arg(value.size()));
        keepInMemory();
        co_return;
    }
    Answer answer = co_await storedChunks(key);
    if (!guard)
        co_return;
    const int before = answer.chunks;
    // Pieces first, then the header that points at them, then the pieces nobody points at.
    for (int i = 0; i < pieces.size() && answer.outcome == Outcome::Ok; ++i) {
        const QString partKey = chunkKey(key, i + 1);
        const QString piece = pieces[i];
        answer = co_await writeEntry(partKey, piece);
    }
    if (answer.outcome == Outcome::Ok) {
        const QString head =
            pieces.isEmpty() ? value : kChunkHeader + QString::number(pieces.size());
        answer = co_await writeEntry(key, head);
    }
    if (answer.outcome == Outcome::Ok)
        answer = co_await deleteChunks(key, int(pieces.size()) + 1, before);
    if (!guard)
        co_return;
    if (answer.outcome == Outcome::Ok) {
        setMarker(key, markerText(kStored, int(pieces.size())));
        forget(key, serial);
        co_return;
    }
    fallBack(answer.errorText);
    keepInMemory();
}

QCoro::Task<> KeychainSecretStore::remove(QString key)
{
    const quint64 serial = remember(key, std::nullopt);
    // Taken before the wait: the store may be gone when the turn comes.
    QPointer guard(this);
    std::shared_ptr<AsyncLatch> previous;
    TurnGuard turn{takeTurn(previous)};
    if (previous)
        co_await previous->wait();
    if (!guard)
        co_return;
    m_memory.remove(key);
    if (m_memoryOnly) {
        // The OS store may still hold an older value: make sure a later run drops it.
        const MarkerState state = parseMarker(marker(key));
        if (state.state == kStored)
            setMarker(key, markerText(kRemoved, state.chunks));
        forget(key, serial);
        co_return;
    }
    Answer answer = co_await storedChunks(key);
    if (!guard)
        co_return;
    const int chunks = answer.chunks;
    if (answer.outcome != Outcome::Failed)
        answer = co_await deleteEntry(key);
    if (answer.outcome != Outcome::Failed)
        answer = co_await deleteChunks(key, 1, chunks);
    if (!guard)
        co_return;
    if (answer.outcome == Outcome::Failed) {
        fallBack(answer.errorText);
        setMarker(key, markerText(kRemoved, qMax(chunks, parseMarker(marker(key)).chunks)));
        forget(key, serial);
        co_return;
    }
    setMarker(key, QString());
    forget(key, serial);
}

} // namespace velmora::backend
