#pragma once

#include "backend/records.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace velmora::ui {

// The saved chats, newest first, as the sidebar lists them. Rows come and go one change at a
// time (never a reset), so that the list's enter, leave and glide motions play.
class ChatListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the workspace")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, DisplayTitleRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_chats.size()); }
    const QList<backend::ChatSummary>& chats() const { return m_chats; }
    Q_INVOKABLE int indexOf(const QString& chatId) const;
    Q_INVOKABLE QString idAt(int row) const;
    Q_INVOKABLE QString titleAt(int row) const;

    // Appends the rows of a read; rows without an id are skipped.
    void append(const QList<backend::ChatSummary>& chats);
    void prepend(const backend::ChatSummary& chat);
    // Removes every row with that id.
    void remove(const QString& chatId);

    // A title on one line: every run of white space (line breaks too) as one space.
    static QString displayTitle(const QString& title);

signals:
    void countChanged();

private:
    QList<backend::ChatSummary> m_chats;
};

} // namespace velmora::ui
