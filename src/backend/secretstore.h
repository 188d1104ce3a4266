#pragma once

#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include <QCoroTask>
#endif
#include <QHash>
#include <QString>
#include <optional>

namespace velmora::backend {

// Where the session and the pending sign-in verifier are kept between runs.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    // None when nothing is stored under `key`.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
    // Without asking the OS store: false only when `key` surely holds nothing. A hint for work
    // worth starting early; read() is the answer.
    virtual bool mayHold(const QString& key) const
    {
        Q_UNUSED(key);
        return true;
    }
};

// Keeps entries for the life of the object only.
class MemorySecretStore final : public SecretStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    bool mayHold(const QString& key) const override { return m_values.contains(key); }

    // Direct access, for setting up and inspecting a store.
    std::optional<QString> value(const QString& key) const;
    void setValue(const QString& key, const QString& value) { m_values.insert(key, value); }
    void clear() { m_values.clear(); }

private:
    QHash<QString, QString> m_values;
};

} // namespace velmora::backend
