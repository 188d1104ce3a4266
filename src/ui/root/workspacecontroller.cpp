/*
 * Keeps the chat list, current chat and active tab, and settles where the first list comes from.
 * start() uses the early list when it belongs to the session's user, otherwise readChats() asks
 * anew; with a backend, both go through take() to showChats(), which fills the model once.
 * Afterwards the list changes through chatCreated() and runDelete().
 */
#include "ui/root/workspacecontroller.h"

#include "backend/detach.h"
#include "backend/sessionmanager.h"
#include "backend/tables.h"

namespace velmora::ui {

WorkspaceController::WorkspaceController(QObject* parent)
    : QObject(parent), m_chats(new ChatListModel(this)), m_sender(new ChatSendController(this))
{
    connect(m_sender, &ChatSendController::chatCreated, this, &WorkspaceController::chatCreated);
}

void WorkspaceController::setBackend(backend::BackendClient* backend)
{
    // Fixed once started: the first read and the sender must use the same client.
    if (m_started || m_backend == backend)
        return;
    m_backend = backend;
    m_sender->setBackend(backend);
    emit backendChanged();
}

void WorkspaceController::setSession(const UserSession& session)
{
    if (m_session == session)
        return;
    m_session = session;
    m_sender->setUserId(session.id);
    emit sessionChanged();
}

void WorkspaceController::setEarlyChats(EarlyChats* early)
{
    if (m_started || m_earlyChats == early)
        return;
    m_earlyChats = early;
    emit earlyChatsChanged();
}

void WorkspaceController::start()
{
    if (m_started)
        return;
    m_started = true;
    EarlyChats* early = m_earlyChats;
    // An empty id matches no early list, not even one whose own id is empty.
    if (early && !m_session.id.isEmpty() && early->userId() == m_session.id)
        take(early);
    else
        readChats();
}

void WorkspaceController::readChats()
{
    // No backend still counts as loaded, with no rows, so that views waiting for chatsLoaded go
    // on.
    if (!m_backend) {
        showChats({});
        return;
    }
    take(new EarlyChats(*m_backend, m_session.id, this));
}

void WorkspaceController::take(EarlyChats* chats)
{
    // A list that has answered will not emit finished() again, so its rows are taken now.
    if (chats->answered()) {
        showChats(chats->rows());
        return;
    }
    connect(chats, &EarlyChats::finished, this, [this, chats] { showChats(chats->rows()); });
    // The root's list gone unanswered (its session ended as this workspace began): ask again.
    connect(chats, &QObject::destroyed, this, [this] {
        if (!m_chatsLoaded)
            readChats();
    });
}

void WorkspaceController::showChats(const QList<backend::ChatSummary>& rows)
{
    // The first answer wins; a second one would append the same chats again.
    if (m_chatsLoaded)
        return;
    // The rows go in before the flag, so a view reacting to chatsLoadedChanged finds them.
    m_chats->append(rows);
    m_chatsLoaded = true;
    emit chatsLoadedChanged();
}

void WorkspaceController::changeTab(Tab tab)
{
    setActiveTab(tab);
}

void WorkspaceController::newChat()
{
    setCurrentChatId(QString());
    setActiveTab(Tab::Chat);
}

void WorkspaceController::selectChat(const QString& chatId)
{
    setCurrentChatId(chatId);
    setActiveTab(Tab::Chat);
}

void WorkspaceController::deleteChat(const QString& chatId)
{
    runDelete(chatId);
}

QCoro::Task<> WorkspaceController::runDelete(QString chatId)
{
    QPointer<WorkspaceController> self(this);
    // Noted before the wait, during which the user may select another chat.
    const bool wasCurrent = m_currentChatId == chatId;
    if (QPointer<backend::BackendClient> client = m_backend) {
        // The outcome is not examined: the row goes either way.
        auto pending = backend::tables::deleteChat(*client, chatId);
        co_await std::move(pending);
        // The workspace may be destroyed during the wait, for instance by a sign-out.
        if (!self)
            co_return;
    }
    m_chats->remove(chatId);
    // Only when it was current at the request and the user has not moved on since.
    if (wasCurrent && m_currentChatId == chatId)
        setCurrentChatId(QString());
    emit chatDeleted(chatId);
}

void WorkspaceController::chatCreated(const QString& chatId, const QString& title)
{
    // The row is added first, so whoever follows currentChatId finds the new chat in the model.
    m_chats->prepend({chatId, title});
    setCurrentChatId(chatId);
}

void WorkspaceController::signOut()
{
    if (m_backend)
        backend::detach(runSignOut(m_backend));
}

// Static, with the client passed in: ending the session may destroy this workspace while the
// request is still running.
QCoro::Task<> WorkspaceController::runSignOut(QPointer<backend::BackendClient> client)
{
    // The server's answer is not examined: the session ends here either way.
    QCoro::Task<std::optional<backend::AuthError>> request = client->sessions().signOut();
    co_await std::move(request);
}

void WorkspaceController::setActiveTab(Tab tab)
{
    if (m_activeTab == tab)
        return;
    m_activeTab = tab;
    emit activeTabChanged();
}

void WorkspaceController::setCurrentChatId(const QString& chatId)
{
    if (m_currentChatId == chatId)
        return;
    m_currentChatId = chatId;
    emit currentChatIdChanged();
}

} // namespace velmora::ui
