#include "testhost.h"

#include "backend/restquery.h"
#include "shell/deeplinkurl.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrl>

namespace velmora::testing {

QCoro::Task<backend::Subscription>
TestDeepLinks::subscribeDeepLinks(std::function<void(const QStringList&)> handler)
{
    const int id = ++m_lastId;
    m_handlers->emplace_back(id, std::move(handler));
    backend::Subscription subscription([handlers = std::weak_ptr(m_handlers), id] {
        if (const auto alive = handlers.lock())
            std::erase_if(*alive, [id](const auto& h) { return h.first == id; });
    });
    co_return std::move(subscription);
}

QCoro::Task<std::optional<QStringList>> TestDeepLinks::currentDeepLink()
{
    const std::optional<QStringList> value = current;
    co_return value;
}

std::optional<QString> TestDeepLinks::parseLink(const QString& text) const
{
    const std::optional<shell::ParsedUrl> parsed = shell::parseAbsoluteUrl(text);
    return parsed ? std::optional(parsed->href) : std::nullopt;
}

void TestDeepLinks::deliver(const QStringList& urls)
{
    current = urls;
    const Handlers handlers = *m_handlers; // a handler may end its own subscription
    for (const auto& [id, handler] : handlers)
        handler(urls);
}

QCoro::Task<std::optional<QString>> RecordingOpener::openExternalUrl(QString url)
{
    opened.append(url);
    if (hold) {
        const auto gate = std::make_shared<backend::AsyncLatch>();
        m_held.push_back(gate);
        co_await gate->wait();
    }
    const std::optional<QString> result = failure;
    co_return result;
}

bool RecordingOpener::release()
{
    if (m_held.empty())
        return false;
    const std::shared_ptr<backend::AsyncLatch> gate = m_held.front();
    m_held.pop_front();
    gate->open();
    return true;
}

namespace {

struct Step
{
    int status = 0;
    QUrl location;
    QByteArray body;
    QString error;
};

QCoro::Task<Step> send(QNetworkAccessManager* network, QUrl url, std::optional<QByteArray> form)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = nullptr;
    if (form) {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArray("application/x-www-form-urlencoded"));
        reply = network->post(request, *form);
    } else {
        reply = network->get(request);
    }
    co_await reply;
    Step step;
    step.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    step.body = reply->readAll();
    const QByteArray location = reply->rawHeader("Location");
    if (!location.isEmpty())
        step.location = url.resolved(QUrl::fromEncoded(location));
    if (step.status == 0)
        step.error = reply->errorString();
    reply->deleteLater();
    co_return step;
}

} // namespace

QCoro::Task<BrowserOutcome> playDevstackBrowser(QString authorizeUrl, QString email, bool allow)
{
    QNetworkAccessManager network;
    BrowserOutcome outcome;

    const QUrl start = QUrl::fromEncoded(authorizeUrl.toUtf8());
    const std::optional<QByteArray> noForm;
    const Step authorize = co_await send(&network, start, noForm);
    if (authorize.status != 302 || !authorize.location.isValid()) {
        outcome.problem = QStringLiteral("authorize answered %1 %2")
                              .arg(authorize.status)
                              .arg(QString::fromUtf8(authorize.body.left(300)) + authorize.error);
        co_return outcome;
    }

    const std::optional<QByteArray> form = "email=" + backend::formEncode(email) + "&action=" +
                                           (allow ? QByteArray("allow") : QByteArray("cancel"));
    const Step chosen = co_await send(&network, authorize.location, form);
    if (chosen.status != 302 || !chosen.location.isValid()) {
        outcome.problem = QStringLiteral("the account page answered %1 %2")
                              .arg(chosen.status)
                              .arg(QString::fromUtf8(chosen.body.left(300)) + chosen.error);
        co_return outcome;
    }

    const Step page = co_await send(&network, chosen.location, noForm);
    static const QRegularExpression anchor(
        QStringLiteral("id=\"continue\" href=\"(velmora://[^\"]*)\""));
    const QRegularExpressionMatch match = anchor.match(QString::fromUtf8(page.body));
    if (page.status != 200 || !match.hasMatch()) {
        outcome.problem = QStringLiteral("the redirect page (%1) answered %2 without a link")
                              .arg(chosen.location.toString())
                              .arg(page.status);
        co_return outcome;
    }
    outcome.link = match.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    co_return outcome;
}

} // namespace velmora::testing
