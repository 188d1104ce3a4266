#pragma once

#include "common/subscribers.h"
#include "shell/resourceorigin.h"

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

// Who is calling: the window's label and the origin of its document. Not an aggregate on
// purpose: GCC 12 destroys a defaulted aggregate temporary twice inside a coroutine.
struct HostCaller
{
    HostCaller() : window(QStringLiteral("main")), origin(QString::fromLatin1(kResourceOrigin)) {}
    HostCaller(QString window, QString origin)
        : window(std::move(window)), origin(std::move(origin))
    {}
    QString window;
    QString origin;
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

    // User-interface side, as the asynchronous calls the user interface makes. Plain functions
    // in front of the coroutines (see HostCaller).
    QCoro::Task<HostResult> callHost(const QString& command, const QJsonObject& args = {},
                                     const HostCaller& caller = {})
    {
        return runCommand(command, args, caller);
    }
    QCoro::Task<HostResult> listenEvent(const QString& event, const EventHandler& handler,
                                        const HostCaller& caller = {});
    QCoro::Task<HostResult> unlistenEvent(const QString& event, int id,
                                          const HostCaller& caller = {});
    // listen_event that hands back the function ending the subscription.
    QCoro::Task<Listening> listen(const QString& event, const EventHandler& handler,
                                  const HostCaller& caller = {});

    // The same without waiting, for C++ callers that cannot (the event commands need no wait).
    Listening listenNow(const QString& event, const EventHandler& handler,
                        const HostCaller& caller = {});
    HostResult unlistenNow(const QString& event, int id, const HostCaller& caller = {});

private:
    struct Listener
    {
        QString event;
        EventHandler handler;
    };

    QCoro::Task<HostResult> runCommand(QString command, QJsonObject args, HostCaller caller);
    std::optional<QString> refusal(const QString& command, const HostCaller& caller) const;
    void deliver(const QString& event, const QJsonValue& payload);

    QHash<QString, Command> m_commands;
    Subscribers<Listener> m_listeners;
};

// Answers at once; for commands that know their result without waiting.
QCoro::Task<HostResult> answerNow(const HostResult& result);

} // namespace velmora::shell
