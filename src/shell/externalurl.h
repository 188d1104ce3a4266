#pragma once

#include "shell/hostbridge.h"

#include <QString>
#include <QThreadPool>
#include <memory>
#include <optional>

namespace velmora::shell {

// The URLs open_external_url accepts: every mailto:, tel:, http: and https: URL that the URL
// standard parses, and only when no program is named. Gives the URL as parsed and serialised (what
// the system is handed), or nothing when refused.
std::optional<QString> checkedUrl(const QString& url, const std::optional<QString>& with);
// The rejection text for a refused URL, or nothing when allowed.
std::optional<QString> urlScopeRejection(const QString& url, const std::optional<QString>& with);

// The system's "open with the default handler", given a checked URL. Runs on a worker thread;
// gives the system's error text when it refused, nothing once it has taken the request. Tests
// replace it.
class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;
    virtual std::optional<QString> launch(const QString& url) = 0;
};

std::unique_ptr<UrlLauncher> makeSystemUrlLauncher();

// The open_external_url command: the scope check, then the launcher off the caller's thread.
class ExternalUrlCommand
{
public:
    ExternalUrlCommand(HostBridge& bridge, std::unique_ptr<UrlLauncher> launcher);
    ~ExternalUrlCommand(); // waits for launches in flight
    ExternalUrlCommand(const ExternalUrlCommand&) = delete;
    ExternalUrlCommand& operator=(const ExternalUrlCommand&) = delete;

    QCoro::Task<HostResult> open(const QString& url, const std::optional<QString>& with)
    {
        return launch(url, with);
    }

private:
    QCoro::Task<HostResult> launch(QString url, std::optional<QString> with);

    HostBridge& m_bridge;
    std::shared_ptr<UrlLauncher> m_launcher;
    QThreadPool m_pool;
};

// What the user interface calls: open_external_url through the bridge.
QCoro::Task<HostResult> openExternalUrl(HostBridge& bridge, const QString& url,
                                        const std::optional<QString>& with = std::nullopt);

} // namespace velmora::shell
