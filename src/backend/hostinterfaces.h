#pragma once

#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include <QCoroTask>
#endif
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace velmora::backend {

// Ends a subscription when unsubscribed or destroyed. Move-only.
class [[nodiscard]] Subscription
{
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : m_cancel(std::exchange(other.m_cancel, {})) {}
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            unsubscribe();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { unsubscribe(); }

    void unsubscribe()
    {
        if (auto cancel = std::exchange(m_cancel, {}))
            cancel();
    }
    bool active() const { return bool(m_cancel); }

private:
    std::function<void()> m_cancel;
};

// Opens an address with the system's default handler (the browser for http/https).
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    // None once the system took the request; otherwise its error text.
    virtual QCoro::Task<std::optional<QString>> openExternalUrl(QString url) = 0;
};

// The program's deep links (velmora://...), as the host receives them.
class DeepLinkSource
{
public:
    virtual ~DeepLinkSource() = default;
    // The handler gets each delivery: a list of URL texts. Completes once subscribed.
    virtual QCoro::Task<Subscription>
    subscribeDeepLinks(std::function<void(const QStringList&)> handler) = 0;
    // The link that started the process (or the latest one), if any.
    virtual QCoro::Task<std::optional<QStringList>> currentDeepLink() = 0;
    // A link text parsed by the URL standard as the deep-link intake parses it: the serialised
    // URL, or nothing when it does not parse.
    virtual std::optional<QString> parseLink(const QString& text) const = 0;
};

} // namespace velmora::backend
