/*
 * Checks named calls from the user interface against a fixed grant list, runs those a service has
 * added, and passes host events to subscribed handlers. A call goes through runCommand, which asks
 * refusal first and then takes the command from m_commands; the two subscription commands are
 * handled inside the bridge and need no entry there. The coroutine and plain forms of listening
 * both end in listenNow and unlistenNow, so they obey the same checks. emitEvent moves itself to
 * the bridge's thread when called from another one; the command table has no lock, so it must be
 * used on one thread.
 */
#include "shell/hostbridge.h"

#include <QJsonArray>
#include <QPointer>
#include <QSet>
#include <QThread>

namespace velmora::shell {

namespace {

const QString kListenEvent = QStringLiteral("listen_event");
const QString kUnlistenEvent = QStringLiteral("unlisten_event");

QStringList names(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* name : list)
        out << QString::fromLatin1(name);
    return out;
}

// Flattens the groups into one set on first use, so that a check is a single hash lookup. The
// groups are constant for the whole run, so this copy cannot go stale.
const QSet<QString>& permittedNames()
{
    static const QSet<QString> set = [] {
        QSet<QString> out;
        for (const PermissionGroup& group : permissionSet())
            for (const QString& command : group.commands)
                out.insert(command);
        return out;
    }();
    return set;
}

QString invalidArgument(const QString& command, const char* what)
{
    return QStringLiteral("invalid args for command %1: %2").arg(command, QLatin1String(what));
}

} // namespace

const QList<PermissionGroup>& permissionSet()
{
    // Nothing here changes the window, touches files or (un)registers the URL scheme.
    static const QList<PermissionGroup> groups = {
        {QStringLiteral("open URL"), names({"open_external_url", "reveal_item_in_dir"})},
        {QStringLiteral("events"),
         names({"listen_event", "unlisten_event", "emit_event", "emit_event_to"})},
        {QStringLiteral("deep link"), names({"get_current_deep_link"})},
        {QStringLiteral("window queries"),
         names({"window_title",          "window_theme",          "window_inner_position",
                "window_outer_position", "window_inner_size",     "window_outer_size",
                "window_scale_factor",   "current_monitor",       "primary_monitor",
                "available_monitors",    "monitor_from_point",    "cursor_position",
                "all_windows",           "activity_name",         "scene_identifier",
                "window_is_enabled",     "window_is_focused",     "window_is_visible",
                "window_is_decorated",   "window_is_resizable",   "window_is_closable",
                "window_is_maximizable", "window_is_minimizable", "window_is_maximized",
                "window_is_minimized",   "window_is_fullscreen",  "window_is_always_on_top",
                "window_toggle_maximize"})},
        {QStringLiteral("webview queries"),
         names({"all_webviews", "webview_position", "webview_size", "toggle_devtools"})},
        {QStringLiteral("application"),
         names({"app_version", "shell_version", "app_identifier", "package_type",
                "supports_multiple_windows", "add_app_listener", "remove_app_listener"})},
        {QStringLiteral("paths"),
         names({"resolve_directory", "path_join", "path_normalize", "path_resolve", "path_dirname",
                "path_basename", "path_extname", "path_is_absolute"})},
        {QStringLiteral("images"),
         names({"image_from_bytes", "image_from_path", "image_new", "image_rgba", "image_size"})},
        {QStringLiteral("menus"), names({"menu_default",
                                         "menu_append",
                                         "menu_prepend",
                                         "menu_insert",
                                         "menu_remove",
                                         "menu_remove_at",
                                         "menu_items",
                                         "menu_text",
                                         "menu_set_text",
                                         "menu_is_enabled",
                                         "menu_set_enabled",
                                         "menu_is_checked",
                                         "menu_set_checked",
                                         "menu_set_icon",
                                         "menu_set_accelerator",
                                         "menu_popup",
                                         "menu_set_as_app_menu",
                                         "menu_set_as_window_menu",
                                         "menu_set_as_windows_menu",
                                         "menu_set_as_help_menu"})},
        {QStringLiteral("tray"),
         names({"tray_get_by_id", "tray_remove_by_id", "tray_set_icon", "tray_set_icon_as_template",
                "tray_set_menu", "tray_set_tooltip", "tray_set_title", "tray_set_visible",
                "tray_set_temp_dir_path", "tray_set_show_menu_on_left_click",
                "tray_set_menu_on_left_click"})},
        {QStringLiteral("resources"), names({"resource_close"})},
    };
    return groups;
}

bool isPermitted(const QString& command, const HostCaller& caller)
{
    return caller.window == u"main" && caller.origin == QLatin1String(kResourceOrigin) &&
           permittedNames().contains(command);
}

namespace {
// The parameter is a value so that the coroutine's frame owns its own copy. With a reference, a
// task that outlives the caller's object would read freed memory.
template <typename T> QCoro::Task<T> ready(T value)
{
    co_return value;
}
} // namespace

QCoro::Task<HostResult> answerNow(const HostResult& result)
{
    return ready(result);
}

HostBridge::HostBridge(QObject* parent) : QObject(parent) {}

// A second command of the same name replaces the first. Adding a command does not grant it: a name
// outside permissionSet is still refused when called.
void HostBridge::addCommand(const QString& name, Command command)
{
    m_commands.insert(name, std::move(command));
}

void HostBridge::removeCommand(const QString& name)
{
    m_commands.remove(name);
}

// Gives the error text for a call that may not run, or nothing when it may. The permission check
// comes first, so a name outside the grant list reads "not allowed" whether or not a service added
// it, while "window_title" with no service behind it reads "not found".
std::optional<QString> HostBridge::refusal(const QString& command, const HostCaller& caller) const
{
    if (!isPermitted(command, caller))
        return QStringLiteral("Command %1 not allowed by ACL").arg(command);
    if (command != kListenEvent && command != kUnlistenEvent && !m_commands.contains(command))
        return QStringLiteral("Command %1 not found").arg(command);
    return std::nullopt;
}

// The parameters are values because the coroutine may suspend and outlive the strings and the
// object its caller passed to callHost.
QCoro::Task<HostResult> HostBridge::runCommand(QString command, QJsonObject args, HostCaller caller)
{
    if (const auto refused = refusal(command, caller))
        co_return HostResult::failure(*refused);
    // JSON arguments cannot carry a C++ handler, so this command always fails on this route;
    // subscribing goes through listenEvent, listen or listenNow.
    if (command == kListenEvent)
        co_return HostResult::failure(invalidArgument(command, "a handler is required"));
    if (command == kUnlistenEvent) {
        const QJsonValue event = args.value(QStringLiteral("event"));
        const QJsonValue id = args.value(QStringLiteral("eventId"));
        // Both types are checked before converting, because toString and toInt would otherwise
        // turn a missing field into an empty name or 0 and the call would report success without
        // removing the intended listener.
        if (!event.isString() || !id.isDouble())
            co_return HostResult::failure(invalidArgument(command, "event and eventId"));
        co_return unlistenNow(event.toString(), id.toInt(), caller);
    }
    // A copy: the command may be removed while it runs.
    const Command run = m_commands.value(command);
    // Awaiting here, rather than handing the task on, keeps the copied function and everything it
    // captured alive in this frame until the answer arrives.
    co_return co_await run(std::move(args));
}

// Subscribes at once and returns either an error with id 0 and no unlisten function, or the new id
// with a function that ends the subscription. Check ok() before calling unlisten: calling an empty
// std::function throws.
Listening HostBridge::listenNow(const QString& event, const EventHandler& handler,
                                const HostCaller& caller)
{
    if (const auto refused = refusal(kListenEvent, caller))
        return {refused, 0, {}};
    if (event.isEmpty() || !handler)
        return {invalidArgument(kListenEvent, "an event name and a handler"), 0, {}};
    const int id = m_listeners.add({event, handler});
    // The returned function may outlive the bridge, so it holds a guarded pointer that becomes
    // null on destruction. It also keeps the caller, because unlistenNow repeats the permission
    // check.
    QPointer<HostBridge> self(this);
    return {std::nullopt, id, [self, event, id, caller] {
                if (self)
                    self->unlistenNow(event, id, caller);
            }};
}

// Both id and event name must match, so an id paired with another event's name removes nothing.
// Finding no match still counts as success, which is why unsubscribing twice is harmless.
HostResult HostBridge::unlistenNow(const QString& event, int id, const HostCaller& caller)
{
    if (const auto refused = refusal(kUnlistenEvent, caller))
        return HostResult::failure(*refused);
    m_listeners.removeIf(
        [&](int listenerId, const Listener& l) { return listenerId == id && l.event == event; });
    return HostResult::success();
}

// Only the id is passed on; the unlisten function is dropped, which does not end the subscription.
// The caller needs the id for unlistenEvent later.
QCoro::Task<HostResult> HostBridge::listenEvent(const QString& event, const EventHandler& handler,
                                                const HostCaller& caller)
{
    const Listening listening = listenNow(event, handler, caller);
    return answerNow(listening.ok() ? HostResult::success(listening.id)
                                    : HostResult::failure(*listening.error));
}

QCoro::Task<HostResult> HostBridge::unlistenEvent(const QString& event, int id,
                                                  const HostCaller& caller)
{
    return answerNow(unlistenNow(event, id, caller));
}

QCoro::Task<Listening> HostBridge::listen(const QString& event, const EventHandler& handler,
                                          const HostCaller& caller)
{
    const Listening listening = listenNow(event, handler, caller);
    return ready(listening);
}

void HostBridge::emitEvent(const QString& event, const QJsonValue& payload)
{
    // Handlers must run on the bridge's thread. From elsewhere the event and payload are copied
    // into a queued call, so emitEvent returns before any handler has run; on the bridge's own
    // thread the handlers have finished by the time it returns. With this as the context object,
    // Qt discards a queued call if the bridge is destroyed first.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, event, payload] { deliver(event, payload); }, Qt::QueuedConnection);
        return;
    }
    deliver(event, payload);
}

void HostBridge::deliver(const QString& event, const QJsonValue& payload)
{
    // Handlers registered now get the event once; with none, it is dropped. A handler removed
    // by an earlier one in this round is not called any more.
    m_listeners.forEach([&](int id, const Listener& listener) {
        // The listener's id travels with the event, so a handler can use it to end its own
        // subscription.
        if (listener.event == event)
            listener.handler(HostEvent{event, id, payload});
    });
}

} // namespace velmora::shell
