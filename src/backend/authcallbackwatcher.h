#pragma once

#include "backend/hostinterfaces.h"
#include "backend/session.h"

#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include <QCoroTask>
#endif
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace velmora::backend {

// Follows the deep links for velmora://auth-callback: trades the code of a finished browser
// sign-in for a session, and reports the error a failed one came back with.
class AuthCallbackWatcher : public QObject
{
    Q_OBJECT

public:
    using Exchange = std::function<QCoro::Task<std::optional<AuthError>>(QString code)>;
    using Report = std::function<void(const QString&)>;

    // Without a link source nothing ever arrives. The source must outlive this.
    AuthCallbackWatcher(DeepLinkSource* links, Exchange exchange, QObject* parent = nullptr);

    // Completes once the deep-link subscription is made.
    QCoro::Task<Subscription> watchAsync(Report report);
    // The same for callers that cannot wait: the handle ends the watch whenever it is used,
    // also before the subscription has been made.
    Subscription watch(Report report);

Q_SIGNALS:
    // A delivered set of links has been dealt with: ignored, reported, or its code exchanged.
    void linksHandled();

private:
    struct PendingWatch;
    QCoro::Task<> keepWatch(Report report, std::shared_ptr<PendingWatch> pending);
    void takeLinks(const QStringList& urls, const Report& report);
    QCoro::Task<> handleLinks(QStringList urls, Report report);
    QCoro::Task<> handleCallback(QStringList urls, Report report);

    DeepLinkSource* m_links;
    Exchange m_exchange;
    bool m_tookCurrentLink = false;
};

} // namespace velmora::backend
