/*
 * Declares the list model behind a transcript: an owner fills it through replace and append, and
 * QML reads it by role name. QML can use an instance but not create one.
 */
#pragma once

#include "backend/records.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace velmora::ui {

// The messages of one conversation, oldest first. A load replaces the whole list; a send appends.
class MessageListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a conversation's controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { RoleRole = Qt::UserRole + 1, ContentRole, IsUserRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_messages.size()); }
    // Refers to the live list, so a later replace or append shows through it.
    const QList<backend::ChatMessage>& messages() const { return m_messages; }

    void replace(QList<backend::ChatMessage> messages);
    void append(const backend::ChatMessage& message);
    // Goes through replace, so views see a model reset, not row removals.
    void clear() { replace({}); }

signals:
    // Also emitted by a replace that leaves the number of messages the same.
    void countChanged();

private:
    QList<backend::ChatMessage> m_messages;
};

} // namespace velmora::ui
