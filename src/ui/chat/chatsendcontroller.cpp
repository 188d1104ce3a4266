/*
 * Takes a message from the view to a stored reply: creates a chat when no target is given, writes
 * the user's row, asks the assistant and writes the answer, one step after the other. The flow is
 * a static coroutine that reaches client, controller and view through QPointers tested before use,
 * since each may be gone after a suspension. send() counts a flow in, the finish lambda counts it
 * out.
 */
#include "ui/chat/chatsendcontroller.h"

#include "backend/tables.h"
#include "ui/chat/chatviewcontroller.h"

#include <QTextBoundaryFinder>

namespace velmora::ui {

QString chatTitleFor(const QString& content)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, content);
    int kept = 0;
    qsizetype cut = 0;
    // Counts clusters while cut moves in UTF-16 units: 50 plain letters leave cut at 46 and get
    // the dots, exactly 46 end with cut at the size and come back whole.
    while (kept < kChatTitleLength) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next < 0)
            return content; // 46 or fewer
        cut = next;
        ++kept;
    }
    if (cut >= content.size())
        return content;
    return content.left(cut) + QStringLiteral("...");
}

void ChatSendController::send(ChatViewController* view, const QString& target,
                              const OutgoingMessage& message)
{
    ++m_underWay;
    emit sendsUnderWayChanged();
    // The task is dropped: a QCoro coroutine starts at once and runs on without it.
    run(m_backend, this, view, m_userId, target, message);
}

QCoro::Task<> ChatSendController::run(QPointer<backend::BackendClient> client,
                                      QPointer<ChatSendController> self,
                                      QPointer<ChatViewController> view, QString userId,
                                      QString target, OutgoingMessage message)
{
    const auto finish = [&self](const QString& chatId) {
        if (self) {
            --self->m_underWay;
            emit self->sendsUnderWayChanged();
            emit self->sendFinished(chatId);
        }
    };

    if (target.isEmpty()) {
        std::optional<backend::ChatSummary> created;
        if (client) {
            // Arguments made outside the co_await expression: GCC 12 destroys its temporaries
            // twice.
            const QString title = chatTitleFor(message.content);
            auto pending = backend::tables::createChat(*client, userId, title);
            const auto result = co_await std::move(pending);
            if (result.ok() && result.data && !result.data->id.isEmpty())
                created = result.data;
        }
        if (!created) {
            // Nothing stored; the next send tries again.
            if (view)
                view->sendCreateFailed();
            finish(QString());
            co_return;
        }
        target = created->id;
        // The view hears of the chat before chatCreated does its work: it must have the user's row
        // marked as pending when the chat becomes current, or follow() would read the chat too
        // early.
        if (view)
            view->sendChatCreated(target);
        if (self)
            emit self->chatCreated(created->id, created->title);
    }

    const QString userRole = QStringLiteral("user");
    const QString assistantRole = QStringLiteral("assistant");
    if (client) { // its outcome is not examined
        auto pending = backend::tables::addMessage(*client, target, userRole, message.content);
        co_await std::move(pending);
    }
    // Told even when the write failed or was skipped, as the view may be holding back a read until
    // this call.
    if (view)
        view->sendUserRowStored(target);

    backend::AiReply reply = backend::AiReply::fromError(backend::airelay::unexpectedFailureText());
    if (client) {
        auto pending = backend::airelay::askAssistant(*client, message.requestText);
        reply = co_await std::move(pending);
    }
    const QString content = replyEntryText(reply);
    if (view)
        view->sendReplied(target, content);

    if (client) {
        auto pending = backend::tables::addMessage(*client, target, assistantRole, content);
        co_await std::move(pending);
    }
    finish(target);
}

} // namespace velmora::ui
