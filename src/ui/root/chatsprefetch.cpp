/*
 * Requests a user's chat list on construction and hands the answer over at most once. A caller of
 * take may come before or after the answer; m_answered holds it until then.
 */
#include "ui/root/chatsprefetch.h"

#include "backend/backendclient.h"

namespace velmora::ui {

ChatsPrefetch::ChatsPrefetch(backend::BackendClient& client, const QString& userId, QObject* parent)
    : QObject(parent), m_userId(userId)
{
    run(QPointer<backend::BackendClient>(&client));
}

ChatsPrefetch::~ChatsPrefetch()
{
    // A workspace still waiting goes on without the answer.
    m_gone = true;
    m_answered.open();
}

QCoro::Task<> ChatsPrefetch::run(QPointer<backend::BackendClient> client)
{
    // The object may be deleted during the request, so members are touched only after this check.
    QPointer<ChatsPrefetch> self(this);
    if (!client)
        co_return;
    auto pending = backend::tables::listChats(*client);
    Result result = co_await std::move(pending);
    if (!self)
        co_return;
    m_result = std::move(result);
    m_answered.open();
}

QCoro::Task<std::optional<ChatsPrefetch::Result>> ChatsPrefetch::take(QString userId)
{
    if (m_taken || userId != m_userId)
        co_return std::nullopt;
    // Set before waiting, so a second caller gets nothing at once.
    m_taken = true;
    co_await m_answered.wait();
    // Resumed from the destructor: the answer never came.
    if (m_gone || !m_result)
        co_return std::nullopt;
    co_return std::exchange(m_result, std::nullopt);
}

} // namespace velmora::ui
