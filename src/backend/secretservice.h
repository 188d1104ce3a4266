#pragma once

#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include <QCoroTask>
#endif
#include <QByteArray>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QString>
#include <memory>
#include <optional>

namespace velmora::backend {

// The freedesktop Secret Service (GNOME Keyring, KeePassXC, KWallet's service...) spoken directly
// over the session bus: no GLib/libsecret chain in the process. Entries take the form QtKeychain
// gives them (schema "org.qt.keychain", attributes user = key and server = service), so that
// entries written by either are read by the other. Secrets cross the bus encrypted only
// (dh-ietf1024-sha256-aes128-cbc-pkcs7); a service that offers no encrypted session is refused.
//
// Every operation ends: a D-Bus call that gets no reply ends at the bus's own call timeout, and a
// prompt nobody answers is dismissed after `promptTimeoutMs`. Callers keep their own, shorter
// deadline; an operation they gave up on finishes on its own, keeping this object alive.
class SecretServiceClient final : public std::enable_shared_from_this<SecretServiceClient>
{
public:
    enum class Status { Ok, NotFound, Failed };
    struct Result
    {
        Status status = Status::Failed;
        QString value;
        QString error; // never holds a secret
    };

    static std::shared_ptr<SecretServiceClient> create(QString service,
                                                       int promptTimeoutMs = 120000);
    ~SecretServiceClient();

    QCoro::Task<Result> read(QString key);
    QCoro::Task<Result> write(QString key, QString value);
    QCoro::Task<Result> remove(QString key);

private:
    struct Cipher;
    // The session's AES-128-CBC with PKCS#7 padding; none for anything malformed.
    static std::optional<QByteArray> decrypt(const Cipher& cipher, const QByteArray& iv,
                                             const QByteArray& data);
    struct Session;
    struct Items
    {
        QList<QDBusObjectPath> unlocked;
        QList<QDBusObjectPath> locked;
    };

    SecretServiceClient(QString service, int promptTimeoutMs);
    QCoro::Task<QString> ensureSession();
    QCoro::Task<std::optional<Items>> search(QString key, QString* error);
    QCoro::Task<bool> unlock(QList<QDBusObjectPath> objects, QString* error);
    // The entries under `key`, the locked ones unlocked first when `unlockAll` or when none is
    // unlocked (the service may prompt for that).
    QCoro::Task<std::optional<Items>> findItems(QString key, bool unlockAll, QString* error);
    QCoro::Task<std::optional<QDBusObjectPath>> defaultCollection(QString* error);
    // Runs a prompt to its end; the prompt's result, or none when dismissed or unanswered.
    QCoro::Task<std::optional<QDBusVariant>> prompt(QDBusObjectPath path, QString* error);

    QString m_service;
    int m_promptTimeoutMs;
    QDBusConnection m_bus;
    std::unique_ptr<Session> m_session;
};

} // namespace velmora::backend
