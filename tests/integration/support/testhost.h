#pragma once

#include "hostinterfaces.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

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
    void deliver(const QStringList& urls);

private:
    std::function<void(const QStringList&)> m_handler;
};

// Takes the addresses the program would open in the browser, without opening anything.
class RecordingOpener final : public backend::UrlOpener
{
public:
    QStringList opened;
    QCoro::Task<std::optional<QString>> openExternalUrl(QString url) override;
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
