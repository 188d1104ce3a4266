#pragma once

#include "ui/backendtypes.h"
#include "ui/conversation/outgoingmessage.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora::ui {

class ChatViewController;

// The characters a chat title keeps of its first message.
inline constexpr int kChatTitleLength = 46;

// The title of a chat made by its first message: the first 46 user-perceived characters
// (grapheme clusters, so that no emoji or combined letter is cut), then "..." when there were more.
QString chatTitleFor(const QString& content);

// The send flow of the chat view: create the chat when there is none, store the user's row, ask
// the AI, show and store the reply. The workspace keeps it, so that a send goes on when the view
// that started it is gone; the view is only told what happened while it still exists.
class ChatSendController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Kept by the workspace")
    Q_PROPERTY(int sendsUnderWay READ sendsUnderWay NOTIFY sendsUnderWayChanged)
public:
    using QObject::QObject;

    void setBackend(backend::BackendClient* backend) { m_backend = backend; }
    void setUserId(const QString& userId) { m_userId = userId; }

    // Sends into `target` (empty: a new chat). The view may go at any time.
    void send(ChatViewController* view, const QString& target, const OutgoingMessage& message);

    int sendsUnderWay() const { return m_underWay; }

signals:
    // A send made a chat: the workspace puts it first and makes it current.
    void chatCreated(const QString& chatId, const QString& title);
    // A send has stored its reply (or stopped after a failed creation).
    void sendFinished(const QString& chatId);
    void sendsUnderWayChanged();

private:
    static QCoro::Task<> run(QPointer<backend::BackendClient> client,
                             QPointer<ChatSendController> self, QPointer<ChatViewController> view,
                             QString userId, QString target, OutgoingMessage message);

    QPointer<backend::BackendClient> m_backend;
    QString m_userId;
    int m_underWay = 0;
};

} // namespace velmora::ui
