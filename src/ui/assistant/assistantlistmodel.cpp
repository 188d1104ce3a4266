/*
 * Keeps the assistants in one list and reports each edit through the row signals that Qt's models
 * require. setAssistants leaves the comparison of old and new rows to syncRows and supplies the
 * edits as callbacks, while replace and remove look up a single row by id. The row signals come
 * first, then countChanged if the size differs, and rowsChangedSomehow last, once per call.
 */
#include "ui/assistant/assistantlistmodel.h"

#include "ui/assistant/assistantrecord.h"
#include "ui/listsync.h"

namespace velmora::ui {

int AssistantListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is itself a row, and the rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant AssistantListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const backend::Assistant& a = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return a.id;
    case NameRole:
        return a.name;
    case PurposeRole:
        // A missing purpose or category reads as an empty string in its own role; RecordRole keeps
        // it null.
        return a.purpose.value_or(QString());
    case CategoryRole:
        return a.category.value_or(QString());
    case OwnerIdRole:
        return a.ownerId;
    case StatusRole:
        return a.status;
    case RecordRole:
        return assistantToVariant(a);
    default:
        return {};
    }
}

QHash<int, QByteArray> AssistantListModel::roleNames() const
{
    return {{IdRole, "assistantId"},    {NameRole, "name"},       {PurposeRole, "purpose"},
            {CategoryRole, "category"}, {OwnerIdRole, "ownerId"}, {StatusRole, "status"},
            {RecordRole, "record"}};
}

int AssistantListModel::indexOf(const QString& id) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == id)
            return i;
    }
    return -1;
}

const backend::Assistant* AssistantListModel::find(const QString& id) const
{
    const int row = indexOf(id);
    // The pointer leads into m_rows, so it is good only until the list is next changed.
    return row < 0 ? nullptr : &m_rows.at(row);
}

void AssistantListModel::setAssistants(const QList<backend::Assistant>& rows)
{
    const int before = count();
    bool touched = false;
    // The edits syncRows can ask for. Each one changes m_rows between the begin and end calls, so
    // views see the old rows before and the new rows after. `touched` is a reference, so the local
    // above is set even if Ops is copied.
    struct Ops
    {
        AssistantListModel* m;
        bool& touched;
        QString id(const backend::Assistant& a) const { return a.id; }
        void remove(int i)
        {
            m->beginRemoveRows({}, i, i);
            m->m_rows.removeAt(i);
            m->endRemoveRows();
            touched = true;
        }
        void move(int from, int to)
        {
            // For a move up, Qt's destination row and the index of QList::move are the same
            // number: from 3 to 1 ends at row 1 in both. For a move down Qt counts the destination
            // with the row still in place, so the two would differ.
            m->beginMoveRows({}, from, from, {}, to);
            m->m_rows.move(from, to);
            m->endMoveRows();
            touched = true;
        }
        void insert(int i, const backend::Assistant& a)
        {
            m->beginInsertRows({}, i, i);
            m->m_rows.insert(i, a);
            m->endInsertRows();
            touched = true;
        }
        void change(int i, const backend::Assistant& a)
        {
            m->m_rows[i] = a;
            emit m->dataChanged(m->index(i), m->index(i));
            touched = true;
        }
    };
    syncRows(m_rows, rows, Ops{this, touched});
    // Removing one row and inserting another leaves the count as it was, so only
    // rowsChangedSomehow tells of it.
    if (count() != before)
        emit countChanged();
    if (touched)
        emit rowsChangedSomehow();
}

bool AssistantListModel::replace(const backend::Assistant& assistant)
{
    const int row = indexOf(assistant.id);
    if (row < 0)
        return false;
    // An equal record emits nothing, yet the result is true: it says that the id was found, not
    // that something changed.
    if (!(m_rows.at(row) == assistant)) {
        m_rows[row] = assistant;
        emit dataChanged(index(row), index(row));
        emit rowsChangedSomehow();
    }
    return true;
}

bool AssistantListModel::remove(const QString& id)
{
    const int row = indexOf(id);
    if (row < 0)
        return false;
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    emit countChanged();
    emit rowsChangedSomehow();
    return true;
}

QVariantMap AssistantListModel::get(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    return assistantToVariant(m_rows.at(row));
}

} // namespace velmora::ui
