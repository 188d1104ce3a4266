/*
 * Builds a real backend client against the devstack and replaces only the system browser, so that
 * view tests can go through a whole sign-in. The constructor reads the fixture's settings and
 * wires host services, network, store and client together; without settings it stops early and the
 * object reports itself as unavailable. When the client opens a sign-in address, Browser::launch()
 * walks the pages over HTTP and delivers the final link to the host's deep links. Launches run on
 * a worker thread while the test reads and changes the browser's settings, so both sides take the
 * browser's lock.
 */
#include "devstackauth.h"

#include "app/hostbridgeservices.h"
#include "appconfig.h"
#include "backend/backendclient.h"
#include "backend/detach.h"
#include "backend/secretstore.h"
#include "backend/sessionmanager.h"
#include "countingnetwork.h"
#include "shell/hostservices.h"

#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QUuid>

using namespace velmora;

namespace {

// An unset variable or unreadable file gives an empty hash, which the constructor takes as "no
// devstack".
QHash<QString, QString> readFixtureEnv()
{
    QHash<QString, QString> values;
    const QString path = qEnvironmentVariable("VELMORA_DEVSTACK_ENV");
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return values;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        // Skips lines without "=" and lines with nothing before it. Later "=" signs stay in the
        // value.
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return values;
}

// One blocking request from a worker thread; redirects are not followed.
struct Page
{
    // Stays 0 when no HTTP response arrived, which fails the checks for 302 in launch().
    int status = 0;
    QUrl location;
    QString body;
};

Page fetch(QNetworkAccessManager& nam, const QUrl& url, const QByteArray& form = {})
{
    QNetworkRequest request(url);
    // launch() has to see each 302 and its Location itself, so the manager must not follow them.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // In milliseconds. A stalled transfer is aborted, which also emits finished, so the loop below
    // cannot wait forever.
    request.setTransferTimeout(20000);
    QNetworkReply* reply;
    // Null, not empty, selects GET: the default argument is null, while an empty but non-null form
    // would still be posted.
    if (form.isNull()) {
        reply = nam.get(request);
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        reply = nam.post(request, form);
    }
    // The reply makes progress only while its thread runs an event loop, so a local one runs until
    // the reply has finished.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Page page;
    page.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray location = reply->rawHeader("Location");
    if (!location.isEmpty())
        page.location = url.resolved(QUrl(QString::fromUtf8(location)));
    page.body = QString::fromUtf8(reply->readAll());
    reply->deleteLater();
    return page;
}

} // namespace

// Stands in for the system browser; runs on the URL opener's worker thread.
struct DevstackAuth::Browser : public shell::UrlLauncher
{
    // Guards email, action and visits. The links pointer is set once in the constructor, before
    // there is a client that could open an address.
    QMutex lock;
    QString email;
    QString action = QStringLiteral("allow");
    int visits = 0;
    shell::DeepLinkService* links = nullptr;

    // Returns nothing once the link is delivered, otherwise a text naming the step that failed.
    // Both "allow" and "cancel" take this same path and must end on a page with a link.
    std::optional<QString> launch(const QString& url) override
    {
        QString email;
        QString action;
        {
            // Copies the settings and lets go of the lock before any request, so the accessors
            // never wait for the network. The visit is counted first, so failed ones count too.
            QMutexLocker guard(&lock);
            ++visits;
            email = this->email;
            action = this->action;
        }
        // Created here because a network manager must be used on the thread it belongs to.
        QNetworkAccessManager nam;
        const Page authorize = fetch(nam, QUrl(url));
        if (authorize.status != 302)
            return QStringLiteral("authorize answered %1").arg(authorize.status);
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("email"), email);
        form.addQueryItem(QStringLiteral("action"), action);
        const Page chosen =
            fetch(nam, authorize.location, form.toString(QUrl::FullyEncoded).toUtf8());
        if (chosen.status != 302)
            return QStringLiteral("sign-in page answered %1").arg(chosen.status);
        const Page redirect = fetch(nam, chosen.location);
        static const QRegularExpression continueLink(
            QStringLiteral("id=\"continue\" href=\"([^\"]+)\""));
        const QRegularExpressionMatch match = continueLink.match(redirect.body);
        if (!match.hasMatch())
            return QStringLiteral("redirect page without a link");
        QString link = match.captured(1);
        // The address was cut out of HTML, where "&" is written as an entity: "a=1&amp;b=2"
        // becomes "a=1&b=2".
        link.replace(QLatin1String("&amp;"), QLatin1String("&"));
        // The operating system hands the link to the program.
        links->deliver(link);
        return std::nullopt;
    }
};

DevstackAuth::DevstackAuth(QObject* parent) : QObject(parent)
{
    const QHash<QString, QString> env = readFixtureEnv();
    if (env.isEmpty())
        return;
    m_demoEmail = env.value(QStringLiteral("VELMORA_DEMO_EMAIL"));
    m_demoPassword = env.value(QStringLiteral("VELMORA_DEMO_PASSWORD"));
    // Only "0" turns this off; a missing key counts as on.
    m_autoconfirm = env.value(QStringLiteral("VELMORA_AUTOCONFIRM")) != QLatin1String("0");
    const QString base = env.value(QStringLiteral("VELMORA_BACKEND_URL"));

    auto browser = std::make_unique<Browser>();
    // Ownership moves to the host services in the next statement, so the plain pointer has to be
    // taken before.
    Browser* browserPtr = browser.get();
    m_host = std::make_unique<shell::HostServices>(QStringList{QStringLiteral("velmora")},
                                                   std::move(browser));
    // The deep links belong to the host, so they can be connected only once it exists.
    browserPtr->links = &m_host->deepLinks();
    m_browser = browserPtr;
    m_hostLinks = std::make_unique<HostBridgeServices>(m_host->bridge());
    m_network = std::make_unique<testing::CountingNetwork>();
    m_store = std::make_unique<backend::MemorySecretStore>();

    backend::BackendClient::Options options;
    // The options carry plain pointers to objects owned here, which therefore have to outlive the
    // client.
    options.network = m_network.get();
    options.store = m_store.get();
    options.urlOpener = m_hostLinks.get();
    options.deepLinks = m_hostLinks.get();
    options.appId = QString::fromUtf8(velmora::config::kAppId);
    options.version = QString::fromUtf8(velmora::config::kVersion);
    options.siteName = QString::fromUtf8(velmora::config::kSiteName);
    options.authRedirectUrl = base + QStringLiteral("/auth-callback.html?target=desktop");
    QString error;
    m_client = backend::BackendClient::create(base, env.value(QStringLiteral("VELMORA_ANON_KEY")),
                                              std::move(options), &error);
    if (!m_client) {
        qWarning("devstack client: %s", qPrintable(error));
        return;
    }
    // The unique_ptr is the owner, so the QML engine must not delete the client in its garbage
    // collection.
    QQmlEngine::setObjectOwnership(m_client.get(), QQmlEngine::CppOwnership);
}

DevstackAuth::~DevstackAuth()
{
    // The client goes first, while the network, store and host links it was given still exist.
    m_client.reset();
}

int DevstackAuth::authRequests() const
{
    return m_network ? m_network->authRequests() : 0;
}

int DevstackAuth::browserVisits() const
{
    if (!m_browser)
        return 0;
    // The worker thread may be in the middle of a launch, so even a plain read takes the lock.
    QMutexLocker guard(&m_browser->lock);
    return m_browser->visits;
}

QString DevstackAuth::browserEmail() const
{
    if (!m_browser)
        return {};
    QMutexLocker guard(&m_browser->lock);
    return m_browser->email;
}

void DevstackAuth::setBrowserEmail(const QString& email)
{
    if (!m_browser)
        return;
    QMutexLocker guard(&m_browser->lock);
    m_browser->email = email;
}

QString DevstackAuth::browserAction() const
{
    if (!m_browser)
        return {};
    QMutexLocker guard(&m_browser->lock);
    return m_browser->action;
}

void DevstackAuth::setBrowserAction(const QString& action)
{
    if (!m_browser)
        return;
    QMutexLocker guard(&m_browser->lock);
    m_browser->action = action;
}

QString DevstackAuth::uniqueEmail(const QString& tag) const
{
    return tag + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128).left(12) +
           QStringLiteral("@example.com");
}

// Waits for the sign-out and drops its result, so an error is not reported to the test. The
// sessions are held by reference and must live until the request has ended.
QCoro::Task<> DevstackAuth::endSession(backend::SessionManager& sessions)
{
    QCoro::Task<std::optional<backend::AuthError>> request = sessions.signOut();
    co_await std::move(request);
}

void DevstackAuth::signOut()
{
    // A plain function called from QML cannot co_await, so the task is handed to detach(). Tests
    // should watch the session state rather than expect it to have changed on return.
    if (m_client)
        backend::detach(endSession(m_client->sessions()));
}
