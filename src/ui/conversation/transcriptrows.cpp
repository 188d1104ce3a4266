/*
 * Maps the messages of a source model to display rows, cutting long messages into several. The
 * source's signals drive it: inserts and removals patch the affected rows, while resets, moves and
 * layout changes rebuild the list. Rows stay sorted by message number, which the binary search in
 * firstRowOf needs, so inserts and removals also renumber the rows behind them. Uncut text is not
 * copied but read from the source on demand.
 */
#include "ui/conversation/transcriptrows.h"

#include "ui/conversation/textchunks.h"

#include <algorithm>

namespace velmora::ui {

TranscriptRows::TranscriptRows(QObject* parent) : QAbstractListModel(parent) {}

int TranscriptRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TranscriptRows::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        !m_source)
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case ContentRole: {
        if (row.piece.isNull())
            return contentOf(row.message);
        // The break that ends a piece is the one between this row and the next.
        QString shown = row.piece;
        // Drops one break at most: a piece "a\r\n" shows as "a", while "a\n\n" keeps its first
        // break. The message's last piece keeps its ending, as no row follows to stand for the
        // break.
        if (!row.last && shown.endsWith(QLatin1Char('\n'))) {
            shown.chop(1);
            if (shown.endsWith(QLatin1Char('\r')))
                shown.chop(1);
        }
        return shown;
    }
    case PieceRole:
        return row.piece.isNull() ? contentOf(row.message) : row.piece;
    case IsUserRole:
        return isUser(row.message);
    case FirstPieceRole:
        return row.first;
    case LastPieceRole:
        return row.last;
    case PiecedRole:
        // A message cut into one piece is both first and last, so it counts as not pieced.
        return !(row.first && row.last);
    case MessageIndexRole:
        return row.message;
    default:
        return {};
    }
}

QHash<int, QByteArray> TranscriptRows::roleNames() const
{
    return {{ContentRole, "content"},          {PieceRole, "piece"},         {IsUserRole, "isUser"},
            {FirstPieceRole, "firstPiece"},    {LastPieceRole, "lastPiece"}, {PiecedRole, "pieced"},
            {MessageIndexRole, "messageIndex"}};
}

void TranscriptRows::setSource(QAbstractItemModel* source)
{
    if (m_source == source)
        return;
    // Only the connections made here are cut, so other links between the two models survive.
    for (const auto& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_source = source;
    // Role numbers belong to the former source; reset looks them up anew.
    m_contentRole = m_isUserRole = m_roleRole = -1;
    if (source) {
        using M = QAbstractItemModel;
        m_connections = {
            connect(source, &M::modelReset, this, &TranscriptRows::reset),
            connect(source, &M::layoutChanged, this, &TranscriptRows::reset),
            connect(source, &M::rowsMoved, this, &TranscriptRows::reset),
            connect(source, &M::rowsInserted, this, &TranscriptRows::onInserted),
            connect(source, &M::rowsAboutToBeRemoved, this, &TranscriptRows::onAboutToBeRemoved),
            connect(source, &M::rowsRemoved, this, &TranscriptRows::onRemoved),
            connect(source, &M::dataChanged, this, &TranscriptRows::onDataChanged),
            // Gone with its owner: no row may read it any more.
            connect(source, &QObject::destroyed, this, &TranscriptRows::reset),
        };
    }
    // Rebuilds before the announcement, so listeners to sourceChanged find the new rows.
    reset();
    emit sourceChanged();
}

void TranscriptRows::setWholeUpTo(int length)
{
    // With a floor of 2 an empty message is never cut, so a null piece always means "read from the
    // source".
    length = std::max(length, 2);
    if (m_wholeUpTo == length)
        return;
    m_wholeUpTo = length;
    reset();
    emit cutChanged();
}

void TranscriptRows::setPieceSize(int length)
{
    length = std::max(length, 2);
    if (m_pieceSize == length)
        return;
    m_pieceSize = length;
    reset();
    emit cutChanged();
}

void TranscriptRows::findRoles()
{
    if (!m_source)
        return;
    const auto names = m_source->roleNames();
    // Roles are found by name because sources number them differently; -1 marks a missing one.
    m_contentRole = names.key("content", -1);
    m_isUserRole = names.key("isUser", -1);
    m_roleRole = names.key("role", -1);
}

QString TranscriptRows::contentOf(int message) const
{
    if (!m_source || m_contentRole < 0)
        return {};
    return m_source->data(m_source->index(message, 0), m_contentRole).toString();
}

bool TranscriptRows::isUser(int message) const
{
    if (!m_source)
        return false;
    const QModelIndex index = m_source->index(message, 0);
    // The isUser role takes precedence; comparing role with "user" is the fallback.
    if (m_isUserRole >= 0)
        return m_source->data(index, m_isUserRole).toBool();
    if (m_roleRole >= 0)
        return m_source->data(index, m_roleRole).toString() == QLatin1StringView("user");
    return false;
}

QList<TranscriptRows::Row> TranscriptRows::rowsOf(int message) const
{
    const QString content = contentOf(message);
    if (content.size() <= m_wholeUpTo)
        return {Row{message, true, true, {}}};
    // With both limits at 4096, 10000 characters without spaces or breaks give pieces of 4096,
    // 4096 and 1808.
    const QStringList pieces = TextChunks::split(content, m_pieceSize);
    QList<Row> rows;
    rows.reserve(pieces.size());
    for (qsizetype i = 0; i < pieces.size(); ++i)
        rows.append(Row{message, i == 0, i + 1 == pieces.size(), pieces.at(i)});
    return rows;
}

int TranscriptRows::firstRowOf(int message) const
{
    // For rows of messages 0, 1, 1, 2 this gives 1 for message 1, 3 for message 2 and 4, the row
    // count, for message 3.
    const auto at = std::lower_bound(m_rows.cbegin(), m_rows.cend(), message,
                                     [](const Row& row, int m) { return row.message < m; });
    return int(at - m_rows.cbegin());
}

void TranscriptRows::reset()
{
    const int before = count();
    beginResetModel();
    m_rows.clear();
    // A destroyed source has already nulled the pointer, so the list ends up empty.
    if (m_source) {
        findRoles();
        const int messages = m_source->rowCount();
        m_rows.reserve(messages);
        for (int m = 0; m < messages; ++m)
            m_rows.append(rowsOf(m));
    }
    endResetModel();
    if (count() != before)
        emit countChanged();
}

void TranscriptRows::onInserted(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid() || !m_source)
        return;
    if (m_contentRole < 0)
        findRoles(); // a list model without rows may have no roles yet
    // Searched while the rows still carry the old numbers: message `first` is then the one being
    // pushed back.
    const int at = firstRowOf(first);
    QList<Row> added;
    for (int m = first; m <= last; ++m)
        added.append(rowsOf(m));
    // The rows after stay those of their messages, as the views read them from now on.
    const int shift = last - first + 1;
    // Inserting one message at 1 into rows 0, 1, 1 turns them into 0, 2, 2, and the new row goes
    // in at 1.
    for (qsizetype i = at; i < m_rows.size(); ++i)
        m_rows[i].message += shift;
    beginInsertRows({}, at, at + int(added.size()) - 1);
    // Makes the gap in one step, then the new rows are moved into it.
    m_rows.insert(at, added.size(), Row{});
    std::move(added.begin(), added.end(), m_rows.begin() + at);
    endInsertRows();
    emit countChanged();
}

void TranscriptRows::onAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    // The range must be found now, while rows and source still agree; onRemoved relies on it.
    m_removeFrom = firstRowOf(first);
    m_removeTo = firstRowOf(last + 1);
    if (m_removeTo > m_removeFrom)
        beginRemoveRows({}, m_removeFrom, m_removeTo - 1);
}

void TranscriptRows::onRemoved(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid() || m_removeFrom < 0)
        return;
    const bool removing = m_removeTo > m_removeFrom;
    if (removing)
        m_rows.remove(m_removeFrom, m_removeTo - m_removeFrom);
    const int shift = last - first + 1;
    // The later rows have closed up to m_removeFrom; lowering their numbers before endRemoveRows
    // lets views read the right messages.
    for (qsizetype i = m_removeFrom; i < m_rows.size(); ++i)
        m_rows[i].message -= shift;
    // Back to -1, so a removal notice without its forerunner is ignored.
    m_removeFrom = m_removeTo = -1;
    if (removing) {
        endRemoveRows();
        emit countChanged();
    }
}

void TranscriptRows::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (!topLeft.isValid() || topLeft.parent().isValid())
        return;
    // A message that changes its number of pieces moves every row after it: start again.
    const int from = firstRowOf(topLeft.row());
    const int to = firstRowOf(bottomRight.row() + 1);
    QList<Row> rows;
    for (int m = topLeft.row(); m <= bottomRight.row(); ++m)
        rows.append(rowsOf(m));
    // With an equal total the rows can be swapped in place, even if the split between the changed
    // messages differs, since each row carries its own message number.
    if (rows.size() != to - from) {
        reset();
        return;
    }
    std::move(rows.begin(), rows.end(), m_rows.begin() + from);
    if (to > from)
        emit dataChanged(index(from), index(to - 1));
}

} // namespace velmora::ui
