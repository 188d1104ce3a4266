/*
 * Starts one chat-list read from the constructor and keeps its outcome for a taker, who checks
 * answered() first and otherwise waits for finished().
 */
#include "ui/root/earlychats.h"

#include "backend/detach.h"

#include <QPointer>

namespace velmora::ui {

EarlyChats::EarlyChats(backend::BackendClient& client, QString userId, QObject* parent)
    : QObject(parent), m_userId(std::move(userId))
{
    backend::detach(read(&client));
}

QCoro::Task<> EarlyChats::read(QPointer<backend::BackendClient> client)
{
    QPointer<EarlyChats> self(this);
    auto pending = backend::tables::listChats(*client);
    auto result = co_await std::move(pending);
    // Destroyed during the wait: no member may be touched.
    if (!self)
        co_return;
    if (result.ok())
        m_rows = std::move(result.data);
    m_answered = true;
    emit finished();
}

} // namespace velmora::ui
