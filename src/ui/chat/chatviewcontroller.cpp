/*
 * Keeps a view's transcript in step with the current chat while a send reports back into it.
 * setChatId() leads to follow(), which raises the generation and starts a read or puts it off;
 * send() shows the user's message at once and passes it to the sender, whose later calls name the
 * chat they concern. The user may have moved on by then, so a reply is added only if its chat is
 * the one shown. m_userRowPendingFor and m_replyAfterRead keep overlapping reads and sends in
 * order.
 */
#include "ui/chat/chatviewcontroller.h"

#include "backend/tables.h"
#include "ui/chat/chatsendcontroller.h"

namespace velmora::ui {

ChatViewController::ChatViewController(QObject* parent)
    : QObject(parent), m_messages(new MessageListModel(this))
{
    connect(m_messages, &MessageListModel::countChanged, this, &ChatViewController::updateWelcome);
}

QString ChatViewController::createFailedText()
{
    return QStringLiteral("Couldn't start a new chat. Please try again.");
}

void ChatViewController::setBackend(backend::BackendClient* backend)
{
    if (m_backend == backend)
        return;
    m_backend = backend;
    emit backendChanged();
}

void ChatViewController::setSender(ChatSendController* sender)
{
    if (m_sender == sender)
        return;
    m_sender = sender;
    emit senderChanged();
}

void ChatViewController::setChatId(const QString& chatId)
{
    if (m_chatId == chatId)
        return;
    m_chatId = chatId;
    emit chatIdChanged();
    // Until the component is complete its properties may still be arriving in any order, so the
    // first read waits for componentComplete().
    if (m_complete)
        follow();
}

void ChatViewController::componentComplete()
{
    m_complete = true;
    follow();
}

bool ChatViewController::showWelcome() const
{
    return m_welcome;
}

void ChatViewController::updateWelcome()
{
    const bool welcome = m_chatId.isEmpty() && m_messages->count() == 0 && !m_sending;
    if (welcome == m_welcome)
        return;
    m_welcome = welcome;
    emit showWelcomeChanged();
}

void ChatViewController::follow()
{
    ++m_generation; // answers of earlier reads are stale from now on
    // A reply held for the chat shown before must not end up under this one.
    m_replyAfterRead.reset();
    m_readWaitsForUserRow = false;
    setSendTarget(m_chatId);
    if (m_chatId.isEmpty()) {
        setLoading(false);
        m_messages->clear();
        updateWelcome();
        return;
    }
    setLoading(true);
    updateWelcome();
    if (m_chatId == m_userRowPendingFor) {
        // Read once our own first row is stored, so that the read shows it.
        m_readWaitsForUserRow = true;
        return;
    }
    readMessages(m_chatId, m_generation);
}

QCoro::Task<> ChatViewController::readMessages(QString chatId, quint64 generation)
{
    QPointer<ChatViewController> self(this);
    QList<backend::ChatMessage> rows;
    if (QPointer<backend::BackendClient> client = m_backend) {
        auto pending = backend::tables::listMessages(*client, chatId);
        auto result = co_await std::move(pending);
        // self is tested first, because the generation is a member of the view. Moving to another
        // chat raises it from 1 to 2, say, and the first chat's answer, still carrying 1, is
        // dropped.
        if (!self || m_generation != generation)
            co_return;
        if (result.ok()) // a failed read shows an empty transcript
            rows = std::move(result.data);
    }
    m_messages->replace(std::move(rows));
    setLoading(false);
    if (m_replyAfterRead) {
        m_messages->append({QStringLiteral("assistant"), *m_replyAfterRead});
        m_replyAfterRead.reset();
    }
    updateWelcome();
}

void ChatViewController::send(const QString& content, const QString& requestText)
{
    if (m_sending)
        return;
    setSending(true);
    m_messages->append({QStringLiteral("user"), content});
    updateWelcome();
    // A new chat has no id yet; sendChatCreated() sets the mark for it.
    if (!m_sendTarget.isEmpty())
        m_userRowPendingFor = m_sendTarget;
    if (m_sender) {
        m_sender->send(this, m_sendTarget, {content, requestText});
    } else {
        setSending(false);
        m_messages->append({QStringLiteral("assistant"), createFailedText()});
    }
}

void ChatViewController::sendCreateFailed()
{
    setSending(false);
    // Shown only where the send began: in a view that still has no chat.
    if (m_chatId.isEmpty())
        m_messages->append({QStringLiteral("assistant"), createFailedText()});
    updateWelcome();
}

void ChatViewController::sendChatCreated(const QString& chatId)
{
    m_userRowPendingFor = chatId;
    // Only the target of the next send moves here; m_chatId changes when setChatId() is called.
    setSendTarget(chatId);
}

void ChatViewController::sendUserRowStored(const QString& chatId)
{
    if (m_userRowPendingFor != chatId)
        return;
    m_userRowPendingFor.clear();
    // The read that follow() put off starts now, under the current generation, so its answer is
    // accepted.
    if (m_readWaitsForUserRow && m_chatId == chatId) {
        m_readWaitsForUserRow = false;
        readMessages(m_chatId, m_generation);
    }
}

void ChatViewController::sendReplied(const QString& chatId, const QString& content)
{
    if (m_userRowPendingFor == chatId)
        m_userRowPendingFor.clear();
    if (m_chatId == chatId) {
        // During a read the reply is held back, since replace() would wipe out a row appended now.
        if (m_loading)
            m_replyAfterRead = content;
        else
            m_messages->append({QStringLiteral("assistant"), content});
    }
    // Cleared even when another chat is shown, as send() refuses everything while the flag is set.
    setSending(false);
}

void ChatViewController::setSending(bool sending)
{
    if (m_sending == sending)
        return;
    m_sending = sending;
    emit sendingChanged();
    updateWelcome();
}

void ChatViewController::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void ChatViewController::setSendTarget(const QString& target)
{
    if (m_sendTarget == target)
        return;
    m_sendTarget = target;
    emit sendTargetChanged();
}

} // namespace velmora::ui
