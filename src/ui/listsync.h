#pragma once

#include <QList>
#include <QSet>
#include <QString>

namespace velmora::ui {

// Brings `rows` to `target` with single-row steps (remove, move, insert, change) so that a list
// view keeps the delegates of the rows that stay and animates only what came or went. `ops` does
// each step on the model (announce, change `rows`, finish) and names a row's id:
//   QString id(const Row&); void remove(int); void move(int from, int to);
//   void insert(int, const Row&); void change(int, const Row&).
template <typename Row, typename Ops>
void syncRows(const QList<Row>& rows, const QList<Row>& target, Ops&& ops)
{
    QSet<QString> wanted;
    for (const Row& row : target)
        wanted.insert(ops.id(row));
    for (int i = int(rows.size()) - 1; i >= 0; --i) {
        if (!wanted.contains(ops.id(rows[i])))
            ops.remove(i);
    }
    for (int i = 0; i < int(target.size()); ++i) {
        const QString id = ops.id(target[i]);
        if (i < int(rows.size()) && ops.id(rows[i]) == id) {
            if (!(rows[i] == target[i]))
                ops.change(i, target[i]);
            continue;
        }
        int found = -1;
        for (int j = i + 1; j < int(rows.size()); ++j) {
            if (ops.id(rows[j]) == id) {
                found = j;
                break;
            }
        }
        if (found < 0) {
            ops.insert(i, target[i]);
            continue;
        }
        ops.move(found, i);
        if (!(rows[i] == target[i]))
            ops.change(i, target[i]);
    }
    for (int i = int(rows.size()) - 1; i >= int(target.size()); --i)
        ops.remove(i);
}

} // namespace velmora::ui
