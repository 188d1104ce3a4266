#pragma once

#include "backend/asynclatch.h"
#include "backend/secretstore.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

namespace velmora::backend {

class Clock;
class SecretServiceClient;

// The operating system's secret store (the Secret Service spoken directly on Linux desktops,
// QtKeychain elsewhere), with these safeguards:
// - a non-secret marker file records which entries were written (and in how many chunks), so
//   that a locked store that answers "not found" is not mistaken for "never signed in";
// - values longer than `chunkSize` are split over several entries (Windows' credential store
//   holds at most 2,560 bytes per entry); how many is always known, never probed;
// - every operation of the OS store has a deadline (a prompt nobody answers, a bus that never
//   replies);
// - when no secret store answers in time, entries are kept in memory for this run only (never
//   in a plain file), and the log says so once;
// - a value written or removed is what reads answer at once, while the OS store catches up.
class KeychainSecretStore final : public QObject, public SecretStore
{
    Q_OBJECT

public:
    struct Options
    {
        QString service;    // the entries' service name (the application identifier)
        QString markerFile; // where the non-secret markers live
        int chunkSize = 0;  // characters per entry; 0 keeps every value in one entry
        // Per operation of the OS store; long enough to type a keyring password into a prompt.
        std::chrono::milliseconds deadline{20000};
        Clock* clock = nullptr; // the system clock when null
        // Speak the freedesktop Secret Service directly rather than through QtKeychain. On by
        // default where QtKeychain would use it too (every Linux desktop but KDE's, where it
        // keeps entries in KWallet); the entries are the same either way.
        bool secretService = secretServiceByDefault();
    };
    static bool secretServiceByDefault();
    // Values that would need more chunks than this are kept in memory only.
    static constexpr int kMaxChunks = 64;
    // The program's entries, under its application identifier.
    static Options defaultOptions(const QString& appId);

    explicit KeychainSecretStore(Options options, QObject* parent = nullptr);
    ~KeychainSecretStore() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    bool mayHold(const QString& key) const override;

    // True once the store gave up on the OS secret store for this run.
    bool memoryOnly() const { return m_memoryOnly; }
    // Completes once every operation asked for so far has finished or met its deadline.
    QCoro::Task<> settled();

private:
    enum class Outcome { Ok, NotFound, Failed };
    struct Answer
    {
        Outcome outcome = Outcome::Failed;
        QString value;
        QString errorText;
        int chunks = 0; // from storedChunks()
    };
    struct Latest
    {
        quint64 serial = 0;
        std::optional<QString> value;
    };

    enum class EntryOp { Read, Write, Delete };
    // One entry operation on the Secret Service; its client is made on first use (connecting to
    // the bus is not start-up work).
    QCoro::Task<Answer> serviceEntry(EntryOp op, QString key, QString value = {});
    QCoro::Task<Answer> readEntry(QString key);
    QCoro::Task<Answer> writeEntry(QString key, QString value);
    QCoro::Task<Answer> deleteEntry(QString key);
    // Reads a whole value, joining chunks.
    QCoro::Task<Answer> readValue(QString key);
    // Deletes chunks `from`..`to` (inclusive); missing ones count as deleted.
    QCoro::Task<Answer> deleteChunks(QString key, int from, int to);
    // How many chunks the OS store holds for `key`, from its head entry and the marker.
    QCoro::Task<Answer> storedChunks(QString key);

    // The answer this run already has for `key`, if any.
    std::optional<std::optional<QString>> knownAnswer(const QString& key) const;
    QString marker(const QString& key) const;
    // The marker file exists and records nothing stored or left to remove under `key`.
    bool nothingStored(const QString& key) const;
    void setMarker(const QString& key, const QString& state);
    void fallBack(const QString& reason);
    std::shared_ptr<AsyncLatch> takeTurn(std::shared_ptr<AsyncLatch>& previous);
    quint64 remember(const QString& key, const std::optional<QString>& value);
    void forget(const QString& key, quint64 serial);

    Options m_options;
    std::unique_ptr<Clock> m_ownClock;
    std::shared_ptr<SecretServiceClient> m_secretService;
    Clock* m_clock = nullptr;
    bool m_memoryOnly = false;
    QHash<QString, QString> m_memory;
    QHash<QString, Latest> m_latest; // writes and removals not yet finished
    // What the OS store answered for a key this run, until a write or removal of it: start-up
    // asks for the session several times, and each answer costs round trips to the keyring.
    QHash<QString, std::optional<QString>> m_known;
    quint64 m_serial = 0;
    std::shared_ptr<AsyncLatch> m_tail;
};

} // namespace velmora::backend
