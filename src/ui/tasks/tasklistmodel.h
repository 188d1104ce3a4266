#pragma once

#include "backend/records.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace velmora::ui {

class AssistantListModel;

// The tasks of the tasks view, newest first, with the name of each task's assistant looked up in
// the workforce. Updates go row by row, never as a reset (the rows' motions depend on it).
class TaskListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the tasks view's controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        StatusRole,
        StatusTextRole,
        OutputRole,
        AssistantIdRole,
        AssistantNameRole,
    };

    explicit TaskListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<backend::Task>& tasks() const { return m_rows; }

    // Names come from this list; when it changes, every row's name is read again.
    void setWorkforce(AssistantListModel* workforce);
    void setTasks(const QList<backend::Task>& rows);
    bool remove(const QString& id);

    // The status as shown: its first underscore a space.
    static QString statusText(const QString& status);
    static QString unknownAssistantText();

signals:
    void countChanged();

private:
    void namesChanged();

    QList<backend::Task> m_rows;
    QPointer<AssistantListModel> m_workforce;
};

} // namespace velmora::ui
