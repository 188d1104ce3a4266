#include "keychainstore.h"

#include "appconfig.h"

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

// The number of chunks a stored header announces, or 0 when the value is not chunked.
int chunkCount(const QString& value)
{
    if (!value.startsWith(kChunkHeader))
        return 0;
    bool ok = false;
    const int count = value.mid(kChunkHeader.size()).toInt(&ok);
    return ok && count > 0 ? count : 0;
}

// Opens a latch when the scope ends, whatever way it ends.
struct TurnGuard
{
    std::shared_ptr<AsyncLatch> latch;
    ~TurnGuard() { latch->open(); }
};

QCoro::Task<> runJob(QKeychain::Job* job)
{
    AsyncLatch done;
    QObject::connect(job, &QKeychain::Job::finished, job, [&done] { done.open(); });
    job->start();
    co_await done.wait();
}

struct JobDeleter
{
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};

} // namespace

KeychainSecretStore::Options KeychainSecretStore::defaultOptions()
{
    Options options;
    options.service = QString::fromLatin1(config::kAppId);
    options.markerFile = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QString::fromUtf8("/") + options.service +
                         QString::fromUtf8("/secret-store.ini");
#ifdef Q_OS_WIN
    options.chunkSize = 1000; // UTF-16 in a 2,560-byte credential blob, with room to spare
#endif
    return options;
}

KeychainSecretStore::KeychainSecretStore(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{}

KeychainSecretStore::~KeychainSecretStore() = default;

QString KeychainSecretStore::marker(const QString& key) const
{
    QSettings settings(m_options.markerFile, QSettings::IniFormat);
    return settings.value(QString::fromUtf8("entries/") + QString::fromLatin1(key.toUtf8().toHex()))
        .toString();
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
}

void KeychainSecretStore::fallBack(const QString& reason)
{
    if (m_memoryOnly)
        return;
    m_memoryOnly = true;
    qCWarning(lcSecretStore).noquote() << "No secret store answered (" + reason +
                                              "); the session is kept in memory for this run only.";
}

std::shared_ptr<AsyncLatch> KeychainSecretStore::takeTurn(std::shared_ptr<AsyncLatch>& previous)
{
    previous = m_tail;
    m_tail = std::make_shared<AsyncLatch>();
    return m_tail;
}

QCoro::Task<KeychainSecretStore::Answer> KeychainSecretStore::readEntry(QString key)
{
    std::unique_ptr<QKeychain::ReadPasswordJob, JobDeleter> job(
        new QKeychain::ReadPasswordJob(m_options.service));
    job->setAutoDelete(false);
    job->setKey(key);
    co_await runJob(job.get());
    Answer answer;
    if (job->error() == QKeychain::NoError) {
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
    std::unique_ptr<QKeychain::WritePasswordJob, JobDeleter> job(
        new QKeychain::WritePasswordJob(m_options.service));
    job->setAutoDelete(false);
    job->setKey(key);
    job->setTextData(value);
    co_await runJob(job.get());
    Answer answer;
    if (job->error() == QKeychain::NoError)
        answer.outcome = Outcome::Ok;
    else
        answer.errorText = job->errorString();
    co_return answer;
}

QCoro::Task<KeychainSecretStore::Answer> KeychainSecretStore::deleteEntry(QString key)
{
    std::unique_ptr<QKeychain::DeletePasswordJob, JobDeleter> job(
        new QKeychain::DeletePasswordJob(m_options.service));
    job->setAutoDelete(false);
    job->setKey(key);
    co_await runJob(job.get());
    Answer answer;
    if (job->error() == QKeychain::NoError)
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

QCoro::Task<KeychainSecretStore::Answer> KeychainSecretStore::deleteChunksBeyond(QString key,
                                                                                 int keep)
{
    // Chunks are numbered from 1 without gaps; delete from `keep + 1` until one is missing.
    for (int i = keep + 1;; ++i) {
        const QString partKey = chunkKey(key, i);
        const Answer answer = co_await deleteEntry(partKey);
        if (answer.outcome != Outcome::Ok) {
            Answer out = answer;
            if (out.outcome == Outcome::NotFound)
                out.outcome = Outcome::Ok;
            co_return out;
        }
    }
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key)
{
    std::shared_ptr<AsyncLatch> previous;
    TurnGuard turn{takeTurn(previous)};
    if (previous)
        co_await previous->wait();
    QPointer guard(this);
    if (m_memoryOnly) {
        std::optional<QString> value;
        if (m_memory.contains(key))
            value = m_memory.value(key);
        co_return value;
    }

    const Answer answer = co_await readValue(key);
    if (!guard)
        co_return std::nullopt;
    const QString state = marker(key);
    switch (answer.outcome) {
    case Outcome::Ok:
        if (state == kRemoved) {
            // A removal that did not reach the store earlier: finish it now.
            co_await deleteEntry(key);
            co_await deleteChunksBeyond(key, 0);
            co_return std::nullopt;
        }
        co_return answer.value;
    case Outcome::NotFound:
        if (state == kStored) {
            fallBack(
                QString::fromUtf8("a stored entry could not be read; the keyring may be locked"));
            co_return std::nullopt;
        }
        co_return std::nullopt;
    case Outcome::Failed:
        fallBack(answer.errorText);
        co_return std::nullopt;
    }
    co_return std::nullopt;
}

QCoro::Task<> KeychainSecretStore::write(QString key, QString value)
{
    std::shared_ptr<AsyncLatch> previous;
    TurnGuard turn{takeTurn(previous)};
    if (previous)
        co_await previous->wait();
    QPointer guard(this);
    if (m_memoryOnly) {
        m_memory.insert(key, value);
        // What the OS store still holds is older than this value: a later run drops it.
        if (marker(key) == kStored)
            setMarker(key, kRemoved);
        co_return;
    }

    QStringList pieces;
    const int size = m_options.chunkSize;
    if (size > 0 && value.size() > size) {
        for (qsizetype at = 0; at < value.size(); at += size)
            pieces.append(value.mid(at, size));
    }
    Answer answer{Outcome::Ok, {}, {}};
    // Pieces first, then the header that points at them.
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
        answer = co_await deleteChunksBeyond(key, int(pieces.size()));
    if (!guard)
        co_return;
    if (answer.outcome == Outcome::Ok) {
        setMarker(key, kStored);
        co_return;
    }
    fallBack(answer.errorText);
    m_memory.insert(key, value);
    if (marker(key) == kStored)
        setMarker(key, kRemoved);
}

QCoro::Task<> KeychainSecretStore::remove(QString key)
{
    std::shared_ptr<AsyncLatch> previous;
    TurnGuard turn{takeTurn(previous)};
    if (previous)
        co_await previous->wait();
    QPointer guard(this);
    m_memory.remove(key);
    if (m_memoryOnly) {
        // The OS store may still hold an older value: make sure a later run drops it.
        if (marker(key) == kStored)
            setMarker(key, kRemoved);
        co_return;
    }
    Answer answer = co_await deleteEntry(key);
    if (answer.outcome != Outcome::Failed)
        answer = co_await deleteChunksBeyond(key, 0);
    if (!guard)
        co_return;
    if (answer.outcome == Outcome::Failed) {
        setMarker(key, kRemoved);
        fallBack(answer.errorText);
        co_return;
    }
    setMarker(key, QString());
}

} // namespace velmora::backend
