#pragma once

#include "backend/session.h"

#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include <QCoroTask>
#endif
#include <QString>
#include <optional>

namespace velmora::backend {

class SecretStore;

// The stored session and sign-in verifier of one backend project, and a generation counter that
// moves on every change of the stored session, so that work begun before a change can tell.
class SessionStore
{
public:
    struct Stored
    {
        bool present = false;
        std::optional<Session> session; // set when present and usable
    };

    // `keyPrefix` keeps the entries of one backend project apart. The store must outlive this.
    SessionStore(SecretStore& store, QString keyPrefix);

    QString sessionKey() const { return m_prefix + QStringLiteral("/session"); }
    QString verifierKey() const { return m_prefix + QStringLiteral("/code-verifier"); }
    quint64 generation() const { return m_generation; }

    // False when surely no session is stored (see SecretStore::mayHold).
    bool mayHoldSession() const;
    QCoro::Task<Stored> load();
    // Both change the generation at once, before the store has finished.
    QCoro::Task<> save(const Session& session);
    QCoro::Task<> clear(); // the session and the verifier

    QCoro::Task<std::optional<QString>> readVerifier();
    QCoro::Task<> writeVerifier(QString verifier);
    QCoro::Task<> removeVerifier();

private:
    SecretStore* m_store;
    QString m_prefix;
    quint64 m_generation = 0;
};

} // namespace velmora::backend
