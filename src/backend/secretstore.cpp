/*
 * Keeps entries in an in-memory hash, so the tasks finish without suspending and a write to an
 * existing key replaces its value.
 */
#include "backend/secretstore.h"

namespace velmora::backend {

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString key)
{
    co_return value(key);
}

QCoro::Task<> MemorySecretStore::write(QString key, QString value)
{
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySecretStore::remove(QString key)
{
    m_values.remove(key);
    co_return;
}

std::optional<QString> MemorySecretStore::value(const QString& key) const
{
    const auto it = m_values.constFind(key);
    // A stored empty string still counts as found.
    if (it == m_values.cend())
        return std::nullopt;
    return *it;
}

} // namespace velmora::backend
