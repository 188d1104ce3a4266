#pragma once

#include "shell/deeplinks.h"
#include "shell/externalurl.h"
#include "shell/hostbridge.h"

#include <memory>

namespace velmora::shell {

// The host services, registered in this order at start: the bridge, the URL opener, then the
// deep links. They live as long as the program; the user interface and the backend reach the
// host through them. Tests give their own launcher in place of the system browser.
class HostServices
{
public:
    explicit HostServices(QStringList deepLinkSchemes,
                          std::unique_ptr<UrlLauncher> launcher = makeSystemUrlLauncher())
        : m_opener(m_bridge, std::move(launcher)), m_deepLinks(m_bridge, std::move(deepLinkSchemes))
    {}
    HostServices(const HostServices&) = delete;
    HostServices& operator=(const HostServices&) = delete;

    HostBridge& bridge() { return m_bridge; }
    DeepLinkService& deepLinks() { return m_deepLinks; }

private:
    HostBridge m_bridge;
    ExternalUrlCommand m_opener;
    DeepLinkService m_deepLinks;
};

} // namespace velmora::shell
