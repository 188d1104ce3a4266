#pragma once

#include "ui/backendtypes.h"
#include "ui/conversation/messagelistmodel.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace velmora::ui {

class ChatSendController;

// State of one chat view: follows the current chat, holds its messages and the sending and
// loading flags. Answers that belong to a chat the view no longer shows are dropped (each follow
// starts a new generation). Sends run in the workspace's ChatSendController.
class ChatViewController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(velmora::backend::BackendClient* backend READ backend WRITE setBackend NOTIFY
                   backendChanged)
    Q_PROPERTY(
        velmora::ui::ChatSendController* sender READ sender WRITE setSender NOTIFY senderChanged)
    Q_PROPERTY(QString chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
    Q_PROPERTY(velmora::ui::MessageListModel* messages READ messages CONSTANT)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool showWelcome READ showWelcome NOTIFY showWelcomeChanged)
    Q_PROPERTY(QString sendTarget READ sendTarget NOTIFY sendTargetChanged)
public:
    explicit ChatViewController(QObject* parent = nullptr);

    backend::BackendClient* backend() const { return m_backend; }
    void setBackend(backend::BackendClient* backend);
    ChatSendController* sender() const { return m_sender; }
    void setSender(ChatSendController* sender);
    QString chatId() const { return m_chatId; }
    void setChatId(const QString& chatId);
    MessageListModel* messages() const { return m_messages; }
    bool sending() const { return m_sending; }
    bool loading() const { return m_loading; }
    bool showWelcome() const;
    QString sendTarget() const { return m_sendTarget; }

    // The composer's OutgoingMessage. Ignored while a send is under way.
    Q_INVOKABLE void send(const QString& content, const QString& requestText);

    void classBegin() override {}
    void componentComplete() override;

    // From the send flow, while this view exists.
    void sendCreateFailed();
    void sendChatCreated(const QString& chatId);
    void sendUserRowStored(const QString& chatId);
    void sendReplied(const QString& chatId, const QString& content);

    // The texts of the view.
    static QString createFailedText();

signals:
    void backendChanged();
    void senderChanged();
    void chatIdChanged();
    void sendingChanged();
    void loadingChanged();
    void showWelcomeChanged();
    void sendTargetChanged();

private:
    void follow();
    QCoro::Task<> readMessages(QString chatId, quint64 generation);
    void setSending(bool sending);
    void setLoading(bool loading);
    void setSendTarget(const QString& target);
    void updateWelcome();

    QPointer<backend::BackendClient> m_backend;
    QPointer<ChatSendController> m_sender;
    MessageListModel* m_messages;
    QString m_chatId;
    QString m_sendTarget;
    bool m_complete = false;
    bool m_sending = false;
    bool m_loading = false;
    bool m_welcome = true;
    quint64 m_generation = 0;
    // The chat whose user row this view's send is still writing; a read of it waits for that.
    QString m_userRowPendingFor;
    bool m_readWaitsForUserRow = false;
    // A reply that arrived while its chat was being read; it follows the rows read.
    std::optional<QString> m_replyAfterRead;
};

} // namespace velmora::ui
