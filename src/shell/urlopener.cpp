/*
 * Opens web, mail and phone addresses in the program the system has set up for them, as a command
 * on the host bridge. A request has its argument types checked, then its scope, and is then
 * launched on a one-thread pool while the coroutine waits for the result. openExternalUrl is the
 * calling side and goes through the bridge, so it meets the same checks. The UrlOpener must exist
 * for as long as the command is to be answered.
 */
#include "urlopener.h"

#include "deeplinkurl.h"

#include <QCoroFuture>
#include <QDesktopServices>
#include <QFuture>
#include <QPromise>
#include <QUrl>

namespace velmora::shell {

namespace {

const QString kCommand = QStringLiteral("open_external_url");

// Each entry accepts every URL of its scheme; the deny list is empty.
const QStringList& allowedPatterns()
{
    // Only the part before the first colon is compared, in urlScopeRejection; the rest of each
    // pattern has no effect there.
    static const QStringList patterns = {QStringLiteral("mailto:*"), QStringLiteral("tel:*"),
                                         QStringLiteral("http://*"), QStringLiteral("https://*")};
    return patterns;
}

bool isValidAbsoluteUrl(const QString& text, const QString& scheme)
{
    if (!isSpecialScheme(scheme))
        return parseAbsoluteUrl(text).has_value();
    // Web addresses need a host; anything QUrl cannot take whole is refused rather than guessed.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return url.isValid() && !url.isRelative() && !url.host().isEmpty();
}

} // namespace

// Gives nothing when the URL may be opened, else the refusal text. A given "with" is always
// refused, even an empty one.
std::optional<QString> urlScopeRejection(const QString& url, const std::optional<QString>& with)
{
    const std::optional<QString> scheme = urlSchemeOf(url);
    bool allowed = false;
    if (!with && scheme && isValidAbsoluteUrl(url, *scheme)) {
        for (const QString& pattern : allowedPatterns())
            allowed = allowed || pattern.section(u':', 0, 0) == *scheme;
    }
    if (allowed)
        return std::nullopt;
    QString text = QStringLiteral("Not allowed to open url ") + url;
    if (with)
        text += QStringLiteral(" with ") + *with;
    return text;
}

#ifndef Q_OS_WIN
namespace {
// Launchers give nothing on success and an error text on failure. The URL arrives untrimmed,
// because the validity check trims only its own copy, so it is trimmed again here.
class DesktopServicesLauncher final : public UrlLauncher
{
public:
    std::optional<QString> launch(const QString& url) override
    {
        if (QDesktopServices::openUrl(QUrl(url.trimmed(), QUrl::TolerantMode)))
            return std::nullopt;
        return QStringLiteral("No application is set up to open this address");
    }
};
} // namespace

std::unique_ptr<UrlLauncher> makeSystemUrlLauncher()
{
    return std::make_unique<DesktopServicesLauncher>();
}
#endif

UrlOpener::UrlOpener(HostBridge& bridge, std::unique_ptr<UrlLauncher> launcher)
    : m_bridge(bridge), m_launcher(std::move(launcher))
{
    // One request at a time: the system's opener keeps state of its own (Qt's caches the browser).
    m_pool.setMaxThreadCount(1);
    m_bridge.addCommand(kCommand, [this](QJsonObject args) -> QCoro::Task<HostResult> {
        const QJsonValue url = args.value(QStringLiteral("url"));
        const QJsonValue with = args.value(QStringLiteral("with"));
        // A null "with" counts as absent, while a number or an object is an error.
        if (!url.isString() || !(with.isUndefined() || with.isNull() || with.isString())) {
            return answerNow(HostResult::failure(
                QStringLiteral("invalid args for command %1: url and with must be text")
                    .arg(kCommand)));
        }
        return open(url.toString(),
                    with.isString() ? std::optional(with.toString()) : std::nullopt);
    });
}

UrlOpener::~UrlOpener()
{
    // The command goes first so that no new request can reach this object through the bridge; then
    // the launches already queued or running are waited for, which can block.
    m_bridge.removeCommand(kCommand);
    m_pool.waitForDone();
}

// The arguments are taken by value because the coroutine outlives the call that started it, and
// references could dangle after the wait.
QCoro::Task<HostResult> UrlOpener::launch(QString url, std::optional<QString> with)
{
    if (const auto rejection = urlScopeRejection(url, with))
        co_return HostResult::failure(*rejection);

    // QPromise can only be moved, so a shared pointer lets the pool's task hold it and keeps it
    // alive until the result is in.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    QFuture<std::optional<QString>> future = promise->future();
    promise->start();
    // The task captures its own handle to the launcher and not this, so it does not depend on the
    // object's members.
    m_pool.start([promise, launcher = m_launcher, url] {
        promise->addResult(launcher->launch(url));
        promise->finish();
    });
    // Nothing of this object is touched after the wait: it may be gone by then.
    const std::optional<QString> error = co_await future;
    co_return error ? HostResult::failure(*error) : HostResult::success();
}

QCoro::Task<HostResult> openExternalUrl(HostBridge& bridge, const QString& url,
                                        const std::optional<QString>& with)
{
    QJsonObject args{{QStringLiteral("url"), url}};
    // The key is left out when unset, which the command reads as undefined and accepts.
    if (with)
        args.insert(QStringLiteral("with"), *with);
    return bridge.callHost(kCommand, args);
}

} // namespace velmora::shell
