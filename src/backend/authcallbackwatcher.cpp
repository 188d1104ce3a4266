/*
 * Listens for deep links that return from a browser sign-in and hands their code to the exchange
 * callback, or their error text to the report callback. Both the live subscription and the link
 * that started the program lead through takeLinks, handleLinks and handleCallback. These run as
 * detached coroutines, so the watcher may be destroyed while one is suspended; a QPointer taken
 * beforehand is checked before members are used again.
 */
#include "backend/authcallbackwatcher.h"

#include "backend/detach.h"

#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <cctype>

namespace velmora::backend {

namespace {

const QString kNoValidCode =
    QString::fromUtf8("Google sign-in didn't return a valid code. Please try again.");
const QString kCallbackPrefix = QString::fromUtf8("velmora://auth-callback");

// Percent-decoding as the URL standard does it: a "%" without two hex digits stays as it is.
QByteArray percentDecode(const QByteArray& in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        // Both digits must lie inside the input: "%41" becomes "A", while a trailing "%4" is
        // copied unchanged.
        if (in[i] == '%' && i + 2 < in.size() && std::isxdigit(uchar(in[i + 1])) &&
            std::isxdigit(uchar(in[i + 2]))) {
            out += QByteArray::fromHex(in.mid(i + 1, 2));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

// Query parameters of a serialised URL as a browser's URLSearchParams reads them ('+' is a
// space, malformed UTF-8 becomes U+FFFD); the first occurrence of a name counts.
std::optional<QString> queryParameter(const QString& href, const QString& name)
{
    const qsizetype start = href.indexOf(u'?');
    if (start < 0)
        return std::nullopt;
    // The search for '#' starts at the '?', and without a fragment the length -1 takes the rest.
    // "x?a=1#b" gives the query "a=1".
    const qsizetype end = href.indexOf(u'#', start);
    const QString query = href.mid(start + 1, end < 0 ? -1 : end - start - 1);
    for (const QString& pair : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(u'=');
        QByteArray key = (eq < 0 ? pair : pair.left(eq)).toUtf8();
        QByteArray value = (eq < 0 ? QString() : pair.mid(eq + 1)).toUtf8();
        // Must come before percent-decoding, or a literal plus sent as "%2B" would turn into a
        // space as well.
        key.replace('+', ' ');
        value.replace('+', ' ');
        if (QString::fromUtf8(percentDecode(key)) == name)
            return QString::fromUtf8(percentDecode(value));
    }
    return std::nullopt;
}

} // namespace

AuthCallbackWatcher::AuthCallbackWatcher(DeepLinkSource* links, Exchange exchange, QObject* parent)
    : QObject(parent), m_links(links), m_exchange(std::move(exchange))
{}

struct AuthCallbackWatcher::PendingWatch
{
    bool cancelled = false;
    Subscription subscription;
};

Subscription AuthCallbackWatcher::watch(Report report)
{
    // Shared by the coroutine and the returned handle, because either may finish first: the flag
    // covers a cancellation before the subscription exists, the stored subscription one after it.
    const auto pending = std::make_shared<PendingWatch>();
    detach(keepWatch(std::move(report), pending));
    return Subscription([pending] {
        pending->cancelled = true;
        pending->subscription.unsubscribe();
    });
}

QCoro::Task<> AuthCallbackWatcher::keepWatch(Report report, std::shared_ptr<PendingWatch> pending)
{
    QCoro::Task<Subscription> watching = watchAsync(std::move(report));
    Subscription subscription = co_await std::move(watching);
    // The handle was used while the subscription was still being made, so it is ended here instead
    // of being stored.
    if (pending->cancelled)
        subscription.unsubscribe();
    else
        pending->subscription = std::move(subscription);
}

QCoro::Task<Subscription> AuthCallbackWatcher::watchAsync(Report report)
{
    if (!m_links) {
        Subscription none;
        co_return std::move(none);
    }
    QPointer guard(this);
    std::function<void(const QStringList&)> handler = [guard, report](const QStringList& urls) {
        if (guard)
            guard->takeLinks(urls, report);
    };
    Subscription subscription = co_await m_links->subscribeDeepLinks(handler);
    // A link that started the program was announced before anyone listened.
    if (guard && !m_tookCurrentLink) {
        // Set before the wait below, so that a second watch started meanwhile does not handle the
        // same starting link again.
        m_tookCurrentLink = true;
        const std::optional<QStringList> current = co_await m_links->currentDeepLink();
        if (guard && current)
            takeLinks(*current, report);
    }
    co_return std::move(subscription);
}

void AuthCallbackWatcher::takeLinks(const QStringList& urls, const Report& report)
{
    detach(handleLinks(urls, report));
}

QCoro::Task<> AuthCallbackWatcher::handleLinks(QStringList urls, Report report)
{
    // Handling may wait for the code exchange, during which the watcher can be destroyed; the
    // signal is then skipped.
    QPointer guard(this);
    QCoro::Task<> handling = handleCallback(std::move(urls), std::move(report));
    co_await std::move(handling);
    if (guard)
        emit linksHandled();
}

QCoro::Task<> AuthCallbackWatcher::handleCallback(QStringList urls, Report report)
{
    const auto match = std::find_if(urls.cbegin(), urls.cend(), [](const QString& url) {
        return url.startsWith(kCallbackPrefix, Qt::CaseSensitive);
    });
    if (match == urls.cend())
        co_return;
    // Parsed as the deep-link intake parses links; only a URL that does not parse is ignored.
    const std::optional<QString> parsed = m_links ? m_links->parseLink(*match) : std::nullopt;
    if (!parsed)
        co_return;
    const QString url = *parsed;
    // Errors are looked for before the code, with the longer description first; a link carrying an
    // error is never exchanged. Empty values are passed over.
    for (const char* name : {"error_description", "error"}) {
        const std::optional<QString> value = queryParameter(url, QLatin1String(name));
        if (value && !value->isEmpty()) {
            if (report)
                report(*value);
            co_return;
        }
    }
    const std::optional<QString> code = queryParameter(url, QString::fromUtf8("code"));
    if (!code || code->isEmpty()) {
        if (report)
            report(kNoValidCode);
        co_return;
    }
    QPointer guard(this);
    auto exchanging = m_exchange(*code);
    // Success reports nothing; the caller hears only of a failure, and only while the watcher
    // still exists.
    const std::optional<AuthError> failure = co_await std::move(exchanging);
    if (guard && failure && report)
        report(failure->message);
}

} // namespace velmora::backend
