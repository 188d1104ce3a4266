#include "shell/externalurl.h"

#include "shell/deeplinkurl.h"

#include <QCoroFuture>
#include <QFuture>
#include <QProcess>
#include <QPromise>

namespace velmora::shell {

namespace {

const QString kCommand = QStringLiteral("open_external_url");

// Each entry accepts every URL of its scheme; the deny list is empty.
const QStringList& allowedPatterns()
{
    static const QStringList patterns = {QStringLiteral("mailto:*"), QStringLiteral("tel:*"),
                                         QStringLiteral("http://*"), QStringLiteral("https://*")};
    return patterns;
}

} // namespace

std::optional<QString> checkedUrl(const QString& url, const std::optional<QString>& with)
{
    if (with)
        return std::nullopt;
    const std::optional<ParsedUrl> parsed = parseAbsoluteUrl(url);
    if (!parsed)
        return std::nullopt;
    for (const QString& pattern : allowedPatterns()) {
        if (pattern.section(u':', 0, 0) == parsed->scheme)
            return parsed->href;
    }
    return std::nullopt;
}

std::optional<QString> urlScopeRejection(const QString& url, const std::optional<QString>& with)
{
    if (checkedUrl(url, with))
        return std::nullopt;
    QString text = QStringLiteral("Not allowed to open url ") + url;
    if (with)
        text += QStringLiteral(" with ") + *with;
    return text;
}

#ifndef Q_OS_WIN
namespace {
// The desktop's "open with the default handler" (xdg-open), given the URL text as one argument:
// no parser of its own comes between the check and the browser.
class XdgOpenLauncher final : public UrlLauncher
{
public:
    std::optional<QString> launch(const QString& url) override
    {
        if (QProcess::startDetached(QStringLiteral("xdg-open"), {url}))
            return std::nullopt;
        return QStringLiteral("No application is set up to open this address");
    }
};
} // namespace

std::unique_ptr<UrlLauncher> makeSystemUrlLauncher()
{
    return std::make_unique<XdgOpenLauncher>();
}
#endif

ExternalUrlCommand::ExternalUrlCommand(HostBridge& bridge, std::unique_ptr<UrlLauncher> launcher)
    : m_bridge(bridge), m_launcher(std::move(launcher))
{
    // One request at a time: the system's opener keeps state of its own (Qt's caches the browser).
    m_pool.setMaxThreadCount(1);
    m_bridge.addCommand(kCommand, [this](QJsonObject args) -> QCoro::Task<HostResult> {
        const QJsonValue url = args.value(QStringLiteral("url"));
        const QJsonValue with = args.value(QStringLiteral("with"));
        if (!url.isString() || !(with.isUndefined() || with.isNull() || with.isString())) {
            return answerNow(HostResult::failure(
                QStringLiteral("invalid args for command %1: url and with must be text")
                    .arg(kCommand)));
        }
        return open(url.toString(),
                    with.isString() ? std::optional(with.toString()) : std::nullopt);
    });
}

ExternalUrlCommand::~ExternalUrlCommand()
{
    m_bridge.removeCommand(kCommand);
    m_pool.waitForDone();
}

QCoro::Task<HostResult> ExternalUrlCommand::launch(QString text, std::optional<QString> with)
{
    // The system gets the URL exactly as it was checked.
    const std::optional<QString> checked = checkedUrl(text, with);
    if (!checked)
        co_return HostResult::failure(*urlScopeRejection(text, with));
    const QString url = *checked;

    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    QFuture<std::optional<QString>> future = promise->future();
    promise->start();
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
    if (with)
        args.insert(QStringLiteral("with"), *with);
    return bridge.callHost(kCommand, args);
}

} // namespace velmora::shell
