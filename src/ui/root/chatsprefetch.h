#pragma once

#include "backend/asynclatch.h"
#include "backend/records.h"

#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include "backend/tables.h"
#endif

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace velmora::backend {
class BackendClient;
}

namespace velmora::ui {

// The chat list of a user, asked for as soon as the session is known: the workspace takes tens of
// milliseconds to make, and the answer is on its way meanwhile. Taken once, by the workspace of
// that user.
class ChatsPrefetch : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the root when a session is known")

public:
    using Result = backend::TableResult<QList<backend::ChatSummary>>;

    ChatsPrefetch(backend::BackendClient& client, const QString& userId, QObject* parent = nullptr);
    ~ChatsPrefetch() override;

    QString userId() const { return m_userId; }
    // The answer, when this prefetch is for `userId` and nobody took it before; waits for it.
    QCoro::Task<std::optional<Result>> take(QString userId);

private:
    QCoro::Task<> run(QPointer<backend::BackendClient> client);

    QString m_userId;
    std::optional<Result> m_result;
    bool m_taken = false;
    bool m_gone = false;
    backend::AsyncLatch m_answered;
};

} // namespace velmora::ui
