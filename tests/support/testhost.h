#pragma once

#include "backend/asynclatch.h"
#include "backend/hostinterfaces.h"
#include "shell/externalurl.h"

#include <QCoroTask>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::testing {

// Deep links as a test hands them over: deliver() plays a link reaching the running program,
// `current` the link that started it.
class TestDeepLinks final : public backend::DeepLinkSource
{
public:
    std::optional<QStringList> current;

    QCoro::Task<backend::Subscription>
    subscribeDeepLinks(std::function<void(const QStringList&)> handler) override;
    QCoro::Task<std::optional<QStringList>> currentDeepLink() override;
    std::optional<QString> parseLink(const QString& text) const override;
    // Hands the links to every subscriber.
    void deliver(const QStringList& urls);
    int subscriberCount() const { return int(m_handlers->size()); }

private:
    using Handlers = std::vector<std::pair<int, std::function<void(const QStringList&)>>>;
    // Shared with the subscriptions, which a test may end after this source is gone.
    std::shared_ptr<Handlers> m_handlers = std::make_shared<Handlers>();
    int m_lastId = 0;
};

// Takes the addresses the program would open in the browser, without opening anything.
class RecordingOpener final : public backend::UrlOpener
{
public:
    QStringList opened;
    // What every open answers when it ends: none (the browser opened) or the system's error.
    std::optional<QString> failure;
    // While set, each open waits until release() ends it, oldest first.
    bool hold = false;

    QCoro::Task<std::optional<QString>> openExternalUrl(QString url) override;
    int heldCount() const { return int(m_held.size()); }
    // Ends the oldest held open with `failure`; false when none waits.
    bool release();

private:
    std::deque<std::shared_ptr<backend::AsyncLatch>> m_held;
};

// The addresses the host services handed to the system browser, in order.
class LaunchLog
{
public:
    QStringList opened() const
    {
        QMutexLocker locker(&m_lock);
        return m_opened;
    }
    void add(const QString& url)
    {
        QMutexLocker locker(&m_lock);
        m_opened.append(url);
    }

private:
    mutable QMutex m_lock; // launches run on a worker thread
    QStringList m_opened;
};

// The system browser's place in the host services: logs each address and opens nothing.
class RecordingLauncher final : public shell::UrlLauncher
{
public:
    explicit RecordingLauncher(LaunchLog& log) : m_log(log) {}
    std::optional<QString> launch(const QString& url) override
    {
        m_log.add(url);
        return std::nullopt;
    }

private:
    LaunchLog& m_log;
};

// Plays the system browser through the devstack's Google stand-in: the authorize address, the
// local account page (choosing `email`, or cancelling), and the site's redirect page. Gives the
// velmora:// link that page opens, or a text saying where the walk went wrong.
struct BrowserOutcome
{
    QString link;
    QString problem;
};
QCoro::Task<BrowserOutcome> playDevstackBrowser(QString authorizeUrl, QString email, bool allow);

} // namespace velmora::testing
