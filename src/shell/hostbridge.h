#pragma once

#include "resourceorigin.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace velmora::shell {

// A host command's answer: its JSON result (null for commands that return nothing), or the
// error text it was rejected with.
struct HostResult
{
    QJsonValue value;
    std::optional<QString> error;

    bool ok() const { return !error.has_value(); }
    static HostResult success(QJsonValue value = QJsonValue()) { return {std::move(value), {}}; }
    static HostResult failure(QString text) { return {QJsonValue(), std::move(text)}; }
};

// Who is calling: the window's label and the origin of its document.
struct HostCaller
{
    QString window = QStringLiteral("main");
    QString origin = QString::fromLatin1(kResourceOrigin);
};

// What an event handler receives.
struct HostEvent
{
    QString event;
    int id = 0; // the listener's id
    QJsonValue payload;
};

using EventHandler = std::function<void(const HostEvent&)>;
using Unlisten = std::function<void()>;

// The outcome of listen(): the listener's id and a function that removes it again.
struct Listening
{
    std::optional<QString> error;
    int id = 0;
    Unlisten unlisten; // safe to call more than once, and after the bridge is gone

    bool ok() const { return !error.has_value(); }
};

// The commands granted to the main window's documents of the resource origin, by group. Only
// the ones a service adds to the bridge can run; the others answer "not found".
struct PermissionGroup
{
    QString name;
    QStringList commands;
};
const QList<PermissionGroup>& permissionSet();
bool isPermitted(const QString& command, const HostCaller& caller);

// The user interface's channel to the host: named commands with JSON arguments, checked against
// the permission set, and events from the host to handlers. Lives on the user interface's thread;
// events sent from another thread are delivered there.
class HostBridge : public QObject
{
    Q_OBJECT
public:
    using Command = std::function<QCoro::Task<HostResult>(QJsonObject)>;

    explicit HostBridge(QObject* parent = nullptr);

    // Host side: services add the commands they run, and send events.
    void addCommand(const QString& name, Command command);
    void removeCommand(const QString& name);
    void emitEvent(const QString& event, const QJsonValue& payload);

    // User-interface side.
    QCoro::Task<HostResult> callHost(QString command, QJsonObject args = {},
                                     HostCaller caller = {});
    QCoro::Task<HostResult> listenEvent(QString event, EventHandler handler,
                                        HostCaller caller = {});
    QCoro::Task<HostResult> unlistenEvent(QString event, int id, HostCaller caller = {});
    QCoro::Task<Listening> listen(QString event, EventHandler handler, HostCaller caller = {});

private:
    struct Listener
    {
        int id;
        QString event;
        EventHandler handler;
    };

    std::optional<QString> refusal(const QString& command, const HostCaller& caller) const;
    void deliver(const QString& event, const QJsonValue& payload);

    QHash<QString, Command> m_commands;
    QList<Listener> m_listeners; // in the order they were registered
    int m_nextListenerId = 1;
};

// Answers at once; for commands that know their result without waiting.
QCoro::Task<HostResult> answerNow(HostResult result);

} // namespace velmora::shell
