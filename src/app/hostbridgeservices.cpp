/*
 * Forwards the backend's URL opening and deep-link requests to the shell's functions and turns
 * each result into the type the backend interfaces expect. The three coroutines go through the
 * bridge held by reference, so it must outlive any call still in flight; parseLink needs no
 * bridge.
 */
#include "app/hostbridgeservices.h"

#include "shell/deeplinks.h"
#include "shell/deeplinkurl.h"
#include "shell/externalurl.h"
#include "shell/hostbridge.h"

#include <QLoggingCategory>

namespace velmora {

Q_LOGGING_CATEGORY(lcHostServices, "velmora.session")

QCoro::Task<std::optional<QString>> HostBridgeServices::openExternalUrl(QString url)
{
    QCoro::Task<shell::HostResult> request = shell::openExternalUrl(m_bridge, url);
    const shell::HostResult result = co_await std::move(request);
    const std::optional<QString> error = result.error;
    co_return error;
}

QCoro::Task<backend::Subscription>
HostBridgeServices::subscribeDeepLinks(std::function<void(const QStringList&)> handler)
{
    QCoro::Task<shell::Listening> request = shell::subscribeDeepLinks(m_bridge, handler);
    const shell::Listening listening = co_await std::move(request);
    // A failed subscription is logged and answered with a default-made Subscription, so the caller
    // gets no error from it.
    if (!listening.ok()) {
        qCWarning(lcHostServices).noquote()
            << "Deep links are not available:" << listening.error.value_or(QString());
        backend::Subscription none;
        co_return std::move(none);
    }
    backend::Subscription subscription(listening.unlisten);
    co_return std::move(subscription);
}

QCoro::Task<std::optional<QStringList>> HostBridgeServices::currentDeepLink()
{
    QCoro::Task<std::optional<QStringList>> request = shell::getCurrentDeepLink(m_bridge);
    const std::optional<QStringList> links = co_await std::move(request);
    co_return links;
}

std::optional<QString> HostBridgeServices::parseLink(const QString& text) const
{
    // Returns the parsed form's href, not the caller's text; text that does not parse gives
    // nullopt.
    const std::optional<shell::ParsedUrl> parsed = shell::parseAbsoluteUrl(text);
    if (!parsed)
        return std::nullopt;
    return parsed->href;
}

} // namespace velmora
