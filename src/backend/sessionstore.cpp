/*
 * Keeps the session as compact JSON text and the sign-in verifier under two keys of the secret
 * store. Saving or clearing the session moves the generation before the first wait, so a refresh
 * under way notices the change even while the write is pending.
 */
#include "backend/sessionstore.h"

#include "backend/secretstore.h"

#include <QJsonDocument>

namespace velmora::backend {

// Every coroutine here takes what it needs before its first wait: the session manager that owns
// this may be gone when the secret store answers.

SessionStore::SessionStore(SecretStore& store, QString keyPrefix)
    : m_store(&store), m_prefix(std::move(keyPrefix))
{}

bool SessionStore::mayHoldSession() const
{
    return m_store->mayHold(sessionKey());
}

QCoro::Task<SessionStore::Stored> SessionStore::load()
{
    const QString key = sessionKey();
    const std::optional<QString> text = co_await m_store->read(key);
    Stored stored;
    if (!text)
        co_return stored;
    stored.present = true;
    // Text that is not a JSON object leaves present true without a session, which lets the manager
    // tell a damaged entry from none.
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    if (document.isObject())
        stored.session = Session::fromStored(document.object());
    co_return stored;
}

QCoro::Task<> SessionStore::save(const Session& session)
{
    ++m_generation;
    const QString key = sessionKey();
    const QString text =
        QString::fromUtf8(QJsonDocument(session.raw).toJson(QJsonDocument::Compact));
    co_await m_store->write(key, text);
}

QCoro::Task<> SessionStore::clear()
{
    ++m_generation;
    SecretStore* const store = m_store;
    const QString session = sessionKey();
    const QString verifier = verifierKey();
    co_await store->remove(session);
    co_await store->remove(verifier);
}

QCoro::Task<std::optional<QString>> SessionStore::readVerifier()
{
    const QString key = verifierKey();
    co_return co_await m_store->read(key);
}

QCoro::Task<> SessionStore::writeVerifier(QString verifier)
{
    // Verifier changes leave the generation alone, so starting a sign-in does not invalidate a
    // running refresh.
    const QString key = verifierKey();
    co_await m_store->write(key, verifier);
}

QCoro::Task<> SessionStore::removeVerifier()
{
    const QString key = verifierKey();
    co_await m_store->remove(key);
}

} // namespace velmora::backend
