#pragma once

#include "shell/hostbridge.h"

#include <QMutex>
#include <QStringList>
#include <functional>
#include <optional>

namespace velmora::shell {

inline constexpr char kDeepLinkEvent[] = "deep_link_opened";

// The process's deep-link state: the schemes it takes, and the current link (at most one URL),
// read and written whole under a lock.
class DeepLinkState
{
public:
    explicit DeepLinkState(QStringList schemes) : m_schemes(std::move(schemes)) {}

    const QStringList& schemes() const { return m_schemes; }
    std::optional<QStringList> current() const;
    void setCurrent(QStringList links);

private:
    const QStringList m_schemes;
    mutable QMutex m_lock;
    std::optional<QStringList> m_current;
};

// Takes links from the command line at start and from a running instance's hand-over, keeps the
// latest as current, announces each with deep_link_opened, and answers get_current_deep_link.
class DeepLinkService
{
public:
    DeepLinkService(HostBridge& bridge, QStringList schemes);
    ~DeepLinkService();
    DeepLinkService(const DeepLinkService&) = delete;
    DeepLinkService& operator=(const DeepLinkService&) = delete;

    // The start-up intake; gives the link taken, if any.
    std::optional<QString> intake(const QStringList& arguments);
    // A link that reached the running instance; false when it is not a link of ours.
    bool deliver(const QString& text);

    const DeepLinkState& state() const { return m_state; }

private:
    void take(const QString& link);

    HostBridge& m_bridge;
    DeepLinkState m_state;
};

// What the user interface calls. The handler receives each announced list of links; the result's
// unlisten function ends the subscription.
QCoro::Task<Listening> subscribeDeepLinks(HostBridge& bridge,
                                          const std::function<void(const QStringList&)>& handler);
// The same without waiting.
Listening subscribeDeepLinksNow(HostBridge& bridge,
                                const std::function<void(const QStringList&)>& handler);
// The current link list, or nothing when there is none (or the call was refused).
QCoro::Task<std::optional<QStringList>> getCurrentDeepLink(HostBridge& bridge);

} // namespace velmora::shell
