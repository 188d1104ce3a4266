/*
 * Turns accepted links into shared state and an event. Start-up arguments and texts handed to the
 * running process end in the same step, which stores the link and then announces it. The user
 * interface can subscribe, or ask for the stored link if it arrived before it subscribed.
 */
#include "shell/deeplinks.h"

#include "shell/deeplinkintake.h"

#include <QJsonArray>
#include <QMutexLocker>

namespace velmora::shell {

namespace {
const QString kGetCurrent = QStringLiteral("get_current_deep_link");

// A value that is not an array gives an empty list.
QStringList textList(const QJsonValue& value)
{
    QStringList out;
    for (const QJsonValue& item : value.toArray())
        out << item.toString();
    return out;
}
} // namespace

std::optional<QStringList> DeepLinkState::current() const
{
    QMutexLocker lock(&m_lock);
    return m_current;
}

void DeepLinkState::setCurrent(QStringList links)
{
    QMutexLocker lock(&m_lock);
    m_current = std::move(links);
}

DeepLinkService::DeepLinkService(HostBridge& bridge, QStringList schemes)
    : m_bridge(bridge), m_state(std::move(schemes))
{
    m_bridge.addCommand(kGetCurrent, [this](const QJsonObject&) {
        const std::optional<QStringList> current = m_state.current();
        return answerNow(HostResult::success(
            current ? QJsonValue(QJsonArray::fromStringList(*current)) : QJsonValue()));
    });
}

DeepLinkService::~DeepLinkService()
{
    // The registered command captures this, so it must be withdrawn before m_state is destroyed.
    m_bridge.removeCommand(kGetCurrent);
}

std::optional<QString> DeepLinkService::intake(const QStringList& arguments)
{
    const std::optional<QString> link = deepLinkFromArguments(arguments, m_state.schemes());
    if (link)
        take(*link); // at start nobody listens yet: the link stays as the current one
    return link;
}

bool DeepLinkService::deliver(const QString& text)
{
    const std::optional<QString> link = acceptDeepLink(text, m_state.schemes());
    if (link)
        take(*link);
    return link.has_value();
}

void DeepLinkService::take(const QString& link)
{
    const QStringList links{link};
    // Stored before it is announced, so a listener that asks for the current link finds this one
    // or a later one.
    m_state.setCurrent(links);
    m_bridge.emitEvent(QString::fromLatin1(kDeepLinkEvent), QJsonArray::fromStringList(links));
}

namespace {
EventHandler payloadTo(const std::function<void(const QStringList&)>& handler)
{
    // Copies the handler, since the caller's reference may end before the subscription does.
    return [handler](const HostEvent& event) { handler(textList(event.payload)); };
}
} // namespace

QCoro::Task<Listening> subscribeDeepLinks(HostBridge& bridge,
                                          const std::function<void(const QStringList&)>& handler)
{
    return bridge.listen(QString::fromLatin1(kDeepLinkEvent), payloadTo(handler));
}

Listening subscribeDeepLinksNow(HostBridge& bridge,
                                const std::function<void(const QStringList&)>& handler)
{
    return bridge.listenNow(QString::fromLatin1(kDeepLinkEvent), payloadTo(handler));
}

QCoro::Task<std::optional<QStringList>> getCurrentDeepLink(HostBridge& bridge)
{
    const HostResult result = co_await bridge.callHost(kGetCurrent);
    // No current link arrives as a JSON null, which is not an array and so gives nothing.
    if (!result.ok() || !result.value.isArray())
        co_return std::nullopt;
    co_return textList(result.value);
}

} // namespace velmora::shell
