#pragma once

#include "ui/backendtypes.h"
#include "ui/chat/chatsendcontroller.h"
#include "ui/root/earlychats.h"
#include "ui/root/usersession.h"
#include "ui/sidebar/chatlistmodel.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora::ui {

// The signed-in workspace: the one owner of the chat list, the current chat and the active tab. The
// sidebar and the chat view only report what the user did. It also keeps the chat view's send
// flow, so that a send goes on when the view is gone.
class WorkspaceController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(velmora::backend::BackendClient* backend READ backend WRITE setBackend NOTIFY
                   backendChanged)
    Q_PROPERTY(velmora::ui::UserSession session READ session WRITE setSession NOTIFY sessionChanged)
    // The chat list already asked for, if any: taken at start when it is the session user's.
    Q_PROPERTY(velmora::ui::EarlyChats* earlyChats READ earlyChats WRITE setEarlyChats NOTIFY
                   earlyChatsChanged)
    Q_PROPERTY(Tab activeTab READ activeTab NOTIFY activeTabChanged)
    Q_PROPERTY(velmora::ui::ChatListModel* chats READ chats CONSTANT)
    Q_PROPERTY(QString currentChatId READ currentChatId NOTIFY currentChatIdChanged)
    Q_PROPERTY(velmora::ui::ChatSendController* chatSender READ chatSender CONSTANT)
    // The first read of the chat list has answered.
    Q_PROPERTY(bool chatsLoaded READ chatsLoaded NOTIFY chatsLoadedChanged)
public:
    enum class Tab { Chat, Tasks };
    Q_ENUM(Tab)

    explicit WorkspaceController(QObject* parent = nullptr);

    backend::BackendClient* backend() const { return m_backend; }
    // Taken before the workspace starts; later changes are ignored.
    void setBackend(backend::BackendClient* backend);
    UserSession session() const { return m_session; }
    void setSession(const UserSession& session);
    EarlyChats* earlyChats() const { return m_earlyChats; }
    void setEarlyChats(EarlyChats* early);
    Tab activeTab() const { return m_activeTab; }
    ChatListModel* chats() const { return m_chats; }
    QString currentChatId() const { return m_currentChatId; }
    ChatSendController* chatSender() const { return m_sender; }
    bool chatsLoaded() const { return m_chatsLoaded; }

    Q_INVOKABLE void changeTab(velmora::ui::WorkspaceController::Tab tab);
    Q_INVOKABLE void newChat();
    Q_INVOKABLE void selectChat(const QString& chatId);
    // Waits for the backend, then removes the row whatever the outcome.
    Q_INVOKABLE void deleteChat(const QString& chatId);
    Q_INVOKABLE void chatCreated(const QString& chatId, const QString& title);
    // Ends the session through the backend client; the root follows the session.
    Q_INVOKABLE void signOut();

    // Reads the chat list, once per workspace. QML calls it when the workspace is complete.
    void start();
    void classBegin() override {}
    void componentComplete() override { start(); }

signals:
    void backendChanged();
    void sessionChanged();
    void earlyChatsChanged();
    void activeTabChanged();
    void currentChatIdChanged();
    void chatsLoadedChanged();
    // A deletion has been answered and its row is gone.
    void chatDeleted(const QString& chatId);

private:
    // The chat list read by this workspace itself, when the root's is not its user's.
    void readChats();
    void take(EarlyChats* chats);
    void showChats(const QList<backend::ChatSummary>& rows);
    QCoro::Task<> runDelete(QString chatId);
    static QCoro::Task<> runSignOut(QPointer<backend::BackendClient> client);
    void setActiveTab(Tab tab);
    void setCurrentChatId(const QString& chatId);

    QPointer<backend::BackendClient> m_backend;
    UserSession m_session;
    QPointer<EarlyChats> m_earlyChats;
    Tab m_activeTab = Tab::Chat;
    ChatListModel* m_chats;
    ChatSendController* m_sender;
    QString m_currentChatId;
    bool m_started = false;
    bool m_chatsLoaded = false;
};

} // namespace velmora::ui
