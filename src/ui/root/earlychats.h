#pragma once

#include "backend/tables.h"
#include "ui/backendtypes.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora::ui {

// One read of the chat list. The root asks for it as soon as someone is known to be signed in, so
// the answer travels while the workspace that shows it is being made; that workspace takes it
// instead of asking again (and reads one of its own when it is not its user's).
class EarlyChats : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the root when someone signs in")
public:
    // Asks at once; an early list that is destroyed before the answer drops it.
    EarlyChats(backend::BackendClient& client, QString userId, QObject* parent = nullptr);

    // Whose list it is.
    QString userId() const { return m_userId; }
    bool answered() const { return m_answered; }
    // The rows once answered; a failed read is an empty list, as the workspace shows one.
    const QList<backend::ChatSummary>& rows() const { return m_rows; }

signals:
    void finished();

private:
    QCoro::Task<> read(QPointer<backend::BackendClient> client);

    QString m_userId;
    QList<backend::ChatSummary> m_rows;
    bool m_answered = false;
};

} // namespace velmora::ui
