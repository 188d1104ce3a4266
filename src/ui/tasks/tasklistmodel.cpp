/*
 * Serves a flat list of tasks to item views and QML through named roles. A new list comes in
 * through setTasks, where syncRows drives small operations that pair each change of m_rows with
 * the begin and end calls Qt requires. Assistant names are not stored with the rows: data looks
 * them up on reading, and the change signal of the list given to setWorkforce makes views read
 * that role again.
 */
#include "ui/tasks/tasklistmodel.h"

#include "ui/assistant/assistantlistmodel.h"
#include "ui/listsync.h"

namespace velmora::ui {

TaskListModel::TaskListModel(QObject* parent) : QAbstractListModel(parent) {}

int TaskListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

// Replaces just the first underscore: "in_progress" becomes "in progress", while "a_b_c" becomes
// "a b_c".
QString TaskListModel::statusText(const QString& status)
{
    QString text = status;
    const qsizetype underscore = text.indexOf(QLatin1Char('_'));
    if (underscore >= 0)
        text[underscore] = QLatin1Char(' ');
    return text;
}

QString TaskListModel::unknownAssistantText()
{
    return QStringLiteral("Unknown assistant");
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const backend::Task& t = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return t.id;
    case TitleRole:
        return t.title;
    case StatusRole:
        return t.status;
    case StatusTextRole:
        return statusText(t.status);
    case OutputRole:
        return t.output.value_or(QString());
    case AssistantIdRole:
        return t.assistantId;
    case AssistantNameRole: {
        // The QPointer turns null when the workforce list is destroyed, so a missing list and an
        // id it doesn't hold both end in the fallback text.
        const backend::Assistant* a = m_workforce ? m_workforce->find(t.assistantId) : nullptr;
        return a ? a->name : unknownAssistantText();
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> TaskListModel::roleNames() const
{
    return {{IdRole, "taskId"},
            {TitleRole, "title"},
            {StatusRole, "status"},
            {StatusTextRole, "statusText"},
            {OutputRole, "output"},
            {AssistantIdRole, "assistantId"},
            {AssistantNameRole, "assistantName"}};
}

void TaskListModel::setWorkforce(AssistantListModel* workforce)
{
    // Without this the previous list would go on triggering namesChanged after being replaced. The
    // null arguments match any signal and any slot between the two objects.
    if (m_workforce)
        disconnect(m_workforce, nullptr, this, nullptr);
    m_workforce = workforce;
    if (workforce) {
        connect(workforce, &AssistantListModel::rowsChangedSomehow, this,
                &TaskListModel::namesChanged);
    }
    namesChanged();
}

void TaskListModel::namesChanged()
{
    // With no rows the last index would be -1, which gives no valid range to announce.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {AssistantNameRole});
}

void TaskListModel::setTasks(const QList<backend::Task>& rows)
{
    const int before = count();
    struct Ops
    {
        TaskListModel* m;
        QString id(const backend::Task& t) const { return t.id; }
        void remove(int i)
        {
            m->beginRemoveRows({}, i, i);
            m->m_rows.removeAt(i);
            m->endRemoveRows();
        }
        void move(int from, int to)
        {
            // Qt counts the destination before the row is taken out, so an unchanged "to" agrees
            // with QList::move for upward moves: from 3 to 1 puts the row before the old row 1 in
            // both.
            m->beginMoveRows({}, from, from, {}, to);
            m->m_rows.move(from, to);
            m->endMoveRows();
        }
        void insert(int i, const backend::Task& t)
        {
            m->beginInsertRows({}, i, i);
            m->m_rows.insert(i, t);
            m->endInsertRows();
        }
        void change(int i, const backend::Task& t)
        {
            m->m_rows[i] = t;
            // Naming no roles tells views that any role of the row may have changed.
            emit m->dataChanged(m->index(i), m->index(i));
        }
    };
    syncRows(m_rows, rows, Ops{this});
    // Compared once after the whole sync, so one row removed and another inserted emits no
    // countChanged.
    if (count() != before)
        emit countChanged();
}

bool TaskListModel::remove(const QString& id)
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id != id)
            continue;
        beginRemoveRows({}, i, i);
        m_rows.removeAt(i);
        endRemoveRows();
        emit countChanged();
        // Stopping at the first match also means the loop never goes on with indexes shifted by
        // the removal.
        return true;
    }
    return false;
}

} // namespace velmora::ui
