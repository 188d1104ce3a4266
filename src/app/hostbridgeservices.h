#pragma once

#include "backend/hostinterfaces.h"

namespace velmora::shell {
class HostBridge;
} // namespace velmora::shell

namespace velmora {

// The session manager's view of the host services: open_external_url, subscribe_deep_links and
// get_current_deep_link, called through the host bridge as the user interface would.
class HostBridgeServices final : public backend::UrlOpener, public backend::DeepLinkSource
{
public:
    explicit HostBridgeServices(shell::HostBridge& bridge) : m_bridge(bridge) {}

    QCoro::Task<std::optional<QString>> openExternalUrl(QString url) override;
    QCoro::Task<backend::Subscription>
    subscribeDeepLinks(std::function<void(const QStringList&)> handler) override;
    QCoro::Task<std::optional<QStringList>> currentDeepLink() override;
    std::optional<QString> parseLink(const QString& text) const override;

private:
    shell::HostBridge& m_bridge;
};

} // namespace velmora
