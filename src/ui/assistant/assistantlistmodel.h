#pragma once

#include "backend/records.h"

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velmora::ui {

// A list of assistants for the views. Updates go row by row (insert, remove, move, change), never
// as a reset, so that rows already shown keep their place and their delegates.
class AssistantListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a view's controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        PurposeRole,
        CategoryRole,
        OwnerIdRole,
        StatusRole,
        RecordRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<backend::Assistant>& assistants() const { return m_rows; }
    // The row with this id, or -1.
    int indexOf(const QString& id) const;
    const backend::Assistant* find(const QString& id) const;

    // Makes the list equal to `rows`.
    void setAssistants(const QList<backend::Assistant>& rows);
    // Replaces the row with the same id; false when there is none.
    bool replace(const backend::Assistant& assistant);
    bool remove(const QString& id);

    // The record of a row as the views hand it around; empty outside the list.
    Q_INVOKABLE QVariantMap get(int row) const;

signals:
    void countChanged();
    // Any row was added, removed or changed.
    void rowsChangedSomehow();

private:
    QList<backend::Assistant> m_rows;
};

} // namespace velmora::ui
