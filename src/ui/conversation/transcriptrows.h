#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace velmora::ui {

// The rows of a transcript over a list of messages (roles "content" and "isUser", or "role"):
// a message is one row, and a very long one several rows of short pieces, so that the list lays
// out and scrolls a long text piece by piece, each piece a row of a known height.
class TranscriptRows : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // A message longer than this (in UTF-16 code units) is cut into pieces of at most pieceSize.
    Q_PROPERTY(int wholeUpTo READ wholeUpTo WRITE setWholeUpTo NOTIFY cutChanged)
    Q_PROPERTY(int pieceSize READ pieceSize WRITE setPieceSize NOTIFY cutChanged)
public:
    enum Role {
        ContentRole = Qt::UserRole + 1, // the piece as shown: without the break that ends it
        PieceRole,                      // the piece exactly: the pieces join back to the message
        IsUserRole,
        FirstPieceRole,
        LastPieceRole,
        PiecedRole, // the message is cut into several rows
        MessageIndexRole,
    };

    explicit TranscriptRows(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QAbstractItemModel* source() const { return m_source; }
    void setSource(QAbstractItemModel* source);
    int count() const { return int(m_rows.size()); }
    int wholeUpTo() const { return m_wholeUpTo; }
    void setWholeUpTo(int length);
    int pieceSize() const { return m_pieceSize; }
    void setPieceSize(int length);

signals:
    void sourceChanged();
    void countChanged();
    void cutChanged();

private:
    struct Row
    {
        int message = 0;
        bool first = true;
        bool last = true;
        QString piece; // null for a message shown whole: read from the source
    };

    void reset();
    void findRoles();
    QList<Row> rowsOf(int message) const;
    QString contentOf(int message) const;
    bool isUser(int message) const;
    // The first row of `message`, or the row count when it has none yet.
    int firstRowOf(int message) const;

    void onInserted(const QModelIndex& parent, int first, int last);
    void onAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void onRemoved(const QModelIndex& parent, int first, int last);
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);

    QPointer<QAbstractItemModel> m_source;
    QList<QMetaObject::Connection> m_connections;
    QList<Row> m_rows;
    int m_contentRole = -1;
    int m_isUserRole = -1;
    int m_roleRole = -1;
    // A row's text is laid out within the frame that builds it: 4 KB takes ~5 ms, 16 KB ~14 ms.
    // A bubble over 4000 takes the whole width anyway, so cutting from there changes no width.
    int m_wholeUpTo = 4096;
    int m_pieceSize = 4096;
    // Rows of the messages being removed, from the notice before to the one after.
    int m_removeFrom = -1;
    int m_removeTo = -1;
};

} // namespace velmora::ui
