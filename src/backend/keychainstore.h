#pragma once

#include "asynclatch.h"
#include "secretstore.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <memory>

namespace velmora::backend {

// The operating system's secret store (through QtKeychain), with three safeguards:
// - a non-secret marker file records which entries were written, so that a locked store that
//   answers "not found" is not mistaken for "never signed in";
// - values longer than `chunkSize` are split over several entries (Windows' credential store
//   holds at most 2,560 bytes per entry);
// - when no secret store answers, entries are kept in memory for this run only (never in a
//   plain file), and the log says so once.
class KeychainSecretStore final : public QObject, public SecretStore
{
    Q_OBJECT

public:
    struct Options
    {
        QString service;    // the entries' service name (the application identifier)
        QString markerFile; // where the non-secret markers live
        int chunkSize = 0;  // characters per entry; 0 keeps every value in one entry
    };
    static Options defaultOptions();

    explicit KeychainSecretStore(Options options, QObject* parent = nullptr);
    ~KeychainSecretStore() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // True once the store gave up on the OS secret store for this run.
    bool memoryOnly() const { return m_memoryOnly; }

private:
    enum class Outcome { Ok, NotFound, Failed };
    struct Answer
    {
        Outcome outcome = Outcome::Failed;
        QString value;
        QString errorText;
    };

    QCoro::Task<Answer> readEntry(QString key);
    QCoro::Task<Answer> writeEntry(QString key, QString value);
    QCoro::Task<Answer> deleteEntry(QString key);
    // Reads a whole value, joining chunks.
    QCoro::Task<Answer> readValue(QString key);
    QCoro::Task<Answer> deleteChunksBeyond(QString key, int keep);

    QString marker(const QString& key) const;
    void setMarker(const QString& key, const QString& state);
    void fallBack(const QString& reason);
    std::shared_ptr<AsyncLatch> takeTurn(std::shared_ptr<AsyncLatch>& previous);

    Options m_options;
    bool m_memoryOnly = false;
    QHash<QString, QString> m_memory;
    std::shared_ptr<AsyncLatch> m_tail;
};

} // namespace velmora::backend
