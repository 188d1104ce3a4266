/*
 * Holds a conversation's messages as one flat list and serves them to views by role. Both ways of
 * changing the list wrap the change in the matching begin and end calls and announce the count
 * last, so listeners then read the finished list.
 */
#include "ui/conversation/messagelistmodel.h"

namespace velmora::ui {

int MessageListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const
{
    // Rejects a stale or foreign index before at(), which requires a row in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto& message = m_messages.at(index.row());
    switch (role) {
    case RoleRole:
        return message.role;
    case Qt::DisplayRole:
    case ContentRole:
        return message.content;
    case IsUserRole:
        return message.role == QLatin1StringView("user");
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const
{
    return {{RoleRole, "role"}, {ContentRole, "content"}, {IsUserRole, "isUser"}};
}

void MessageListModel::replace(QList<backend::ChatMessage> messages)
{
    // Emptying an empty list stays silent: no reset, no countChanged.
    if (m_messages.isEmpty() && messages.isEmpty())
        return;
    beginResetModel();
    m_messages = std::move(messages);
    endResetModel();
    emit countChanged();
}

void MessageListModel::append(const backend::ChatMessage& message)
{
    // First and last are both the old size, the new message's row.
    beginInsertRows({}, int(m_messages.size()), int(m_messages.size()));
    m_messages.append(message);
    endInsertRows();
    emit countChanged();
}

} // namespace velmora::ui
