/*
 * Exposes a flat list of chats to QML, with each title both raw and tidied for display. Changes to
 * the rows are wrapped in the model's begin and end calls, which views need to stay in step, and
 * are followed by countChanged.
 */
#include "ui/sidebar/chatlistmodel.h"

namespace velmora::ui {

int ChatListModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent has none.
    return parent.isValid() ? 0 : int(m_chats.size());
}

QVariant ChatListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto& chat = m_chats.at(index.row());
    switch (role) {
    case IdRole:
        return chat.id;
    case TitleRole:
        return chat.title;
    case Qt::DisplayRole:
    case DisplayTitleRole:
        return displayTitle(chat.title);
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatListModel::roleNames() const
{
    return {{IdRole, "chatId"}, {TitleRole, "title"}, {DisplayTitleRole, "displayTitle"}};
}

int ChatListModel::indexOf(const QString& chatId) const
{
    for (int i = 0; i < m_chats.size(); ++i) {
        if (m_chats.at(i).id == chatId)
            return i;
    }
    return -1;
}

QString ChatListModel::idAt(int row) const
{
    return row >= 0 && row < m_chats.size() ? m_chats.at(row).id : QString();
}

QString ChatListModel::titleAt(int row) const
{
    return row >= 0 && row < m_chats.size() ? m_chats.at(row).title : QString();
}

void ChatListModel::append(const QList<backend::ChatSummary>& chats)
{
    QList<backend::ChatSummary> rows;
    rows.reserve(chats.size());
    for (const auto& chat : chats) {
        // A chat without an id could not be selected or deleted by it.
        if (!chat.id.isEmpty())
            rows.append(chat);
    }
    // An empty insertion would give beginInsertRows a last row before its first.
    if (rows.isEmpty())
        return;
    // The last row is inclusive: 2 chats added to 3 become rows 3 to 4.
    beginInsertRows({}, int(m_chats.size()), int(m_chats.size() + rows.size() - 1));
    m_chats.append(rows);
    endInsertRows();
    emit countChanged();
}

void ChatListModel::prepend(const backend::ChatSummary& chat)
{
    beginInsertRows({}, 0, 0);
    m_chats.prepend(chat);
    endInsertRows();
    emit countChanged();
}

void ChatListModel::remove(const QString& chatId)
{
    bool removed = false;
    // Goes backwards, so a removal does not shift rows still to be visited; duplicates of the id
    // go too, with one countChanged for all.
    for (int i = int(m_chats.size()) - 1; i >= 0; --i) {
        if (m_chats.at(i).id != chatId)
            continue;
        beginRemoveRows({}, i, i);
        m_chats.removeAt(i);
        endRemoveRows();
        removed = true;
    }
    if (removed)
        emit countChanged();
}

QString ChatListModel::displayTitle(const QString& title)
{
    // Trims the ends and turns inner runs of whitespace, line breaks included, into single spaces.
    return title.simplified();
}

} // namespace velmora::ui
