#include "backend/sessionmanager.h"

#include "backend/clock.h"
#include "backend/jsonbody.h"
#include "backend/pkce.h"
#include "backend/secretstore.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>
#include <QWindow>
#include <cctype>

namespace velmora::backend {

Q_LOGGING_CATEGORY(lcSession, "velmora.session")

namespace {

const QString kMissingSession = QString::fromUtf8("Auth session or user missing");
const QString kNoVerifier = QString::fromUtf8(
    "PKCE code verifier not found in storage. This can happen if the auth flow was initiated in "
    "a different browser or device, or if the storage was cleared.");
const QString kGoogleStartFailed = QString::fromUtf8("Couldn't start Google sign-in.");
const QString kNoValidCode =
    QString::fromUtf8("Google sign-in didn't return a valid code. Please try again.");
const QString kCallbackPrefix = QString::fromUtf8("velmora://auth-callback");

// Lets a coroutine run on by itself; it keeps its own frame alive until it finishes.
void detach(QCoro::Task<>&& task)
{
    QCoro::Task<> dropped = std::move(task);
}

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// encodeURIComponent: everything but letters, digits and - _ . ! ~ * ' ( ) is escaped.
QString encodeUriComponent(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!~*'()"));
}

// Percent-decoding as the URL standard does it: a "%" without two hex digits stays as it is.
QByteArray percentDecode(const QByteArray& in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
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
    const qsizetype end = href.indexOf(u'#', start);
    const QString query = href.mid(start + 1, end < 0 ? -1 : end - start - 1);
    for (const QString& pair : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(u'=');
        QByteArray key = (eq < 0 ? pair : pair.left(eq)).toUtf8();
        QByteArray value = (eq < 0 ? QString() : pair.mid(eq + 1)).toUtf8();
        key.replace('+', ' ');
        value.replace('+', ' ');
        if (QString::fromUtf8(percentDecode(key)) == name)
            return QString::fromUtf8(percentDecode(value));
    }
    return std::nullopt;
}

QList<QPair<QString, QString>> grant(const QString& type)
{
    return {{QString::fromUtf8("grant_type"), type}};
}

QList<QPair<QString, QString>> logoutScope()
{
    return {{QString::fromUtf8("scope"), QString::fromUtf8("global")}};
}

AuthError plainError(const QString& message, int status = 0)
{
    AuthError error;
    error.message = message;
    error.status = status;
    return error;
}

} // namespace

struct SessionManager::Flight
{
    AsyncLatch done;
    RefreshOutcome outcome;
};

SessionManager::SessionManager(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)),
      m_auth(m_deps.network, m_deps.authRoot, m_deps.publicKey, m_deps.timeout),
      m_visible(m_deps.contentVisible)
{
    Q_ASSERT(m_deps.clock && m_deps.store && m_deps.network);
    detach(restore());
}

SessionManager::~SessionManager()
{
    m_ticker.reset();
}

QString SessionManager::sessionKey() const
{
    return m_deps.storageKeyPrefix + QString::fromUtf8("/session");
}

QString SessionManager::verifierKey() const
{
    return m_deps.storageKeyPrefix + QString::fromUtf8("/code-verifier");
}

QCoro::Task<> SessionManager::waitUntilStarted()
{
    co_await m_startedLatch.wait();
}

// ---- storage -------------------------------------------------------------------------------

QCoro::Task<SessionManager::StoredRead> SessionManager::loadStored()
{
    const QString key = sessionKey();
    const std::optional<QString> text = co_await m_deps.store->read(key);
    StoredRead read;
    if (!text)
        co_return read;
    read.present = true;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    if (document.isObject())
        read.session = Session::fromStored(document.object());
    co_return read;
}

QCoro::Task<> SessionManager::saveSession(const Session& session)
{
    ++m_generation;
    const QString key = sessionKey();
    const QString text =
        QString::fromUtf8(QJsonDocument(session.raw).toJson(QJsonDocument::Compact));
    co_await m_deps.store->write(key, text);
}

QCoro::Task<> SessionManager::removeSessionAndVerifier()
{
    ++m_generation;
    const QString session = sessionKey();
    const QString verifier = verifierKey();
    co_await m_deps.store->remove(session);
    co_await m_deps.store->remove(verifier);
}

// ---- notifications -------------------------------------------------------------------------

void SessionManager::announce(SessionEvent event, const std::optional<Session>& session)
{
    if (!m_started) {
        m_held.emplace_back(event, session);
        return;
    }
    deliver(event, session);
}

void SessionManager::deliver(SessionEvent event, const std::optional<Session>& session)
{
    std::vector<int> ids;
    for (const Subscriber& s : m_subscribers)
        ids.push_back(s.id);
    QPointer guard(this);
    for (int id : ids) {
        if (!guard)
            return;
        // A callback may have removed a later subscriber.
        for (const Subscriber& s : m_subscribers) {
            if (s.id == id) {
                ChangeCallback callback = s.callback;
                callback(event, session);
                break;
            }
        }
    }
}

void SessionManager::removeSubscriber(int id)
{
    std::erase_if(m_subscribers, [id](const Subscriber& s) { return s.id == id; });
}

Subscription SessionManager::onSessionChange(ChangeCallback callback)
{
    const int id = ++m_nextSubscriberId;
    m_subscribers.push_back({id, std::move(callback)});
    detach(emitInitial(id));
    return Subscription([guard = QPointer(this), id] {
        if (guard)
            guard->removeSubscriber(id);
    });
}

QCoro::Task<> SessionManager::emitInitial(int subscriberId)
{
    QPointer guard(this);
    co_await m_startedLatch.wait();
    if (!guard)
        co_return;
    const SessionRead read = co_await readSession();
    if (!guard)
        co_return;
    for (const Subscriber& s : m_subscribers) {
        if (s.id == subscriberId) {
            ChangeCallback callback = s.callback;
            callback(SessionEvent::Initial, read.session);
            break;
        }
    }
}

// ---- start-up ------------------------------------------------------------------------------

QCoro::Task<> SessionManager::restore()
{
    QPointer guard(this);
    co_await readStoredAndAnnounce();
    if (!guard)
        co_return;
    finishStartup();
}

QCoro::Task<> SessionManager::readStoredAndAnnounce()
{
    QPointer guard(this);
    const StoredRead stored = co_await loadStored();
    if (!guard || !stored.present)
        co_return;
    if (!stored.session) {
        co_await removeSessionAndVerifier();
        if (guard)
            announce(SessionEvent::SignedOut, std::nullopt);
        co_return;
    }
    if (stored.session->expiresAt * 1000 - m_deps.clock->nowMs() < kExpiryMarginMs) {
        co_await refresh(stored.session->refreshToken);
        co_return;
    }
    announce(SessionEvent::SignedIn, stored.session);
}

void SessionManager::finishStartup()
{
    m_started = true;
    auto held = std::exchange(m_held, {});
    QPointer guard(this);
    for (const auto& [event, session] : held) {
        deliver(event, session);
        if (!guard)
            return;
    }
    m_startedLatch.open();
    if (!guard)
        return;
    Q_EMIT started();
    if (m_visible)
        startTimer();
}

// ---- reading the session -------------------------------------------------------------------

QCoro::Task<std::optional<Session>> SessionManager::getSession()
{
    const SessionRead read = co_await readSession();
    co_return read.session;
}

QCoro::Task<SessionManager::SessionRead> SessionManager::readSession()
{
    QPointer guard(this);
    co_await m_startedLatch.wait();
    if (!guard) {
        SessionRead out;
        co_return out;
    }
    const StoredRead stored = co_await loadStored();
    if (!guard || !stored.session) {
        SessionRead out;
        co_return out;
    }
    const Session session = *stored.session;
    if (session.expiresAt * 1000 - m_deps.clock->nowMs() >= kExpiryMarginMs) {
        SessionRead out{session, std::nullopt};
        co_return out;
    }

    const RefreshOutcome outcome = co_await refresh(session.refreshToken);
    if (!guard) {
        SessionRead out;
        co_return out;
    }
    if (outcome.session) {
        SessionRead out{outcome.session, std::nullopt};
        co_return out;
    }
    // A failed refresh still leaves a usable session while its access token lasts.
    if (session.expiresAt * 1000 > m_deps.clock->nowMs()) {
        const StoredRead current = co_await loadStored();
        if (current.session && current.session->refreshToken == session.refreshToken) {
            SessionRead out{current.session, outcome.error};
            co_return out;
        }
    }
    {
        SessionRead out{std::nullopt, outcome.error};
        co_return out;
    }
}

// ---- refresh -------------------------------------------------------------------------------

QCoro::Task<SessionManager::RefreshOutcome> SessionManager::refresh(QString refreshToken)
{
    if (m_flight) {
        const std::shared_ptr<Flight> flight = m_flight;
        co_await flight->done.wait();
        co_return flight->outcome;
    }
    if (m_lastFailure && m_lastFailure->refreshToken == refreshToken &&
        m_deps.clock->nowMs() - m_lastFailure->atMs < kFailureCooldownMs) {
        RefreshOutcome out{std::nullopt, m_lastFailure->error};
        co_return out;
    }

    const auto flight = std::make_shared<Flight>();
    m_flight = flight;
    QPointer guard(this);
    const RefreshOutcome outcome = co_await runRefresh(refreshToken);
    if (guard && m_flight == flight)
        m_flight.reset();
    flight->outcome = outcome;
    flight->done.open();
    co_return outcome;
}

QCoro::Task<SessionManager::RefreshOutcome> SessionManager::runRefresh(QString refreshToken)
{
    QPointer guard(this);
    const quint64 generation = m_generation;
    const qint64 firstAttemptMs = m_deps.clock->nowMs();
    const QByteArray body = OrderedJsonObject().add("refresh_token", refreshToken).toJson();
    const QString path = QString::fromUtf8("/token");
    const auto query = grant(QString::fromUtf8("refresh_token"));

    AuthReply reply;
    for (int repetition = 0;; ++repetition) {
        reply = co_await m_auth.post(path, query, body);
        if (!guard) {
            RefreshOutcome out{std::nullopt, reply.error};
            co_return out;
        }
        if (reply.ok() || !reply.error->transient)
            break;
        const qint64 wait = kFirstRetryMs << repetition;
        if (m_deps.clock->nowMs() + wait - firstAttemptMs >= kRetryWindowMs)
            break;
        co_await m_deps.clock->sleep(wait);
        if (!guard) {
            RefreshOutcome out{std::nullopt, reply.error};
            co_return out;
        }
    }

    std::optional<Session> session;
    if (reply.ok()) {
        session = Session::fromTokenAnswer(reply.json.toObject(), m_deps.clock->nowMs());
        if (!session)
            reply.error = plainError(kMissingSession, 200);
    }
    if (session) {
        if (generation != m_generation) {
            // Signed out or signed in anew meanwhile: these tokens belong to nobody now.
            {
                RefreshOutcome out{std::nullopt,
                                   plainError(QString::fromUtf8(
                                       "The session changed while it was being refreshed."))};
                co_return out;
            }
        }
        co_await saveSession(*session);
        if (!guard) {
            RefreshOutcome out{session, std::nullopt};
            co_return out;
        }
        m_lastFailure.reset();
        announce(SessionEvent::Refreshed, session);
        {
            RefreshOutcome out{session, std::nullopt};
            co_return out;
        }
    }

    const AuthError error = *reply.error;
    if (!error.transient && generation == m_generation) {
        const StoredRead stored = co_await loadStored();
        if (!guard) {
            RefreshOutcome out{std::nullopt, error};
            co_return out;
        }
        if (stored.session && stored.session->refreshToken == refreshToken &&
            stored.session->expiresAt * 1000 <= m_deps.clock->nowMs() &&
            generation == m_generation) {
            co_await removeSessionAndVerifier();
            if (!guard) {
                RefreshOutcome out{std::nullopt, error};
                co_return out;
            }
            announce(SessionEvent::SignedOut, std::nullopt);
        }
    }
    const RecordedFailure failure{refreshToken, m_deps.clock->nowMs(), error};
    m_lastFailure = failure;
    {
        RefreshOutcome out{std::nullopt, error};
        co_return out;
    }
}

// ---- refresh timer -------------------------------------------------------------------------

void SessionManager::startTimer()
{
    m_ticker = m_deps.clock->startTicker(kTickMs, [this] { detach(tick()); });
    detach(tick());
}

QCoro::Task<> SessionManager::tick()
{
    if (m_flight)
        co_return;
    QPointer guard(this);
    const qint64 tickStartMs = m_deps.clock->nowMs();
    const SessionRead read = co_await readSession();
    if (!guard)
        co_return;
    std::optional<AuthError> failure = read.error;
    if (read.session && !read.session->refreshToken.isEmpty() && read.session->expiresAt > 0) {
        const qint64 ticksLeft = floorDiv(read.session->expiresAt * 1000 - tickStartMs, kTickMs);
        if (ticksLeft <= kTickThreshold && !failure) {
            const RefreshOutcome outcome = co_await refresh(read.session->refreshToken);
            if (!guard)
                co_return;
            failure = outcome.error;
        }
    }
    if (failure)
        qCWarning(lcSession).noquote() << "Session refresh failed:" << failure->message;
}

void SessionManager::setContentVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    if (!m_started)
        return; // start-up starts the timer when it finishes
    if (!visible) {
        m_ticker.reset();
        return;
    }
    startTimer();
    detach(readStoredAndAnnounce());
}

void SessionManager::followWindow(QWindow* window)
{
    if (!window)
        return;
    auto update = [this](QWindow::Visibility v) {
        setContentVisible(v != QWindow::Hidden && v != QWindow::Minimized);
    };
    connect(window, &QWindow::visibilityChanged, this, update);
    update(window->visibility());
}

// ---- sign-in, sign-up, sign-out ------------------------------------------------------------

QCoro::Task<std::optional<AuthError>> SessionManager::adoptTokenAnswer(const QJsonValue& answer)
{
    const std::optional<Session> session =
        Session::fromTokenAnswer(answer.toObject(), m_deps.clock->nowMs());
    if (!session || !session->hasUser())
        co_return plainError(kMissingSession, 200);
    // The store answers reads with the new session at once; the window need not wait for the
    // OS store (a prompt, a slow bus) to leave the sign-in screen.
    detach(saveSession(*session));
    announce(SessionEvent::SignedIn, session);
    co_return std::nullopt;
}

QCoro::Task<std::optional<AuthError>> SessionManager::signInWithPassword(QString email,
                                                                         QString password)
{
    QPointer guard(this);
    const QByteArray body = OrderedJsonObject()
                                .add("email", email)
                                .add("password", password)
                                .add("gotrue_meta_security", QJsonObject())
                                .toJson();
    const QString path = QString::fromUtf8("/token");
    const auto query = grant(QString::fromUtf8("password"));
    const AuthReply reply = co_await m_auth.post(path, query, body);
    if (!guard)
        co_return reply.error;
    if (!reply.ok())
        co_return reply.error;
    const std::optional<AuthError> adopted = co_await adoptTokenAnswer(reply.json);
    co_return adopted;
}

QCoro::Task<std::optional<AuthError>> SessionManager::signUp(QString email, QString password)
{
    QPointer guard(this);
    const QString verifier = makeCodeVerifier();
    const QString key = verifierKey();
    co_await m_deps.store->write(key, verifier);
    if (!guard)
        co_return std::nullopt;
    const QByteArray body = OrderedJsonObject()
                                .add("email", email)
                                .add("password", password)
                                .add("data", QJsonObject())
                                .add("gotrue_meta_security", QJsonObject())
                                .add("code_challenge", codeChallenge(verifier))
                                .add("code_challenge_method", QString::fromUtf8("s256"))
                                .toJson();
    const QString path = QString::fromUtf8("/signup");
    const QList<QPair<QString, QString>> noQuery;
    const AuthReply reply = co_await m_auth.post(path, noQuery, body);
    if (!guard)
        co_return reply.error;
    if (!reply.ok()) {
        co_await m_deps.store->remove(key);
        co_return reply.error;
    }
    // Without e-mail confirmation the answer is a session; otherwise only the user.
    const std::optional<Session> session =
        Session::fromTokenAnswer(reply.json.toObject(), m_deps.clock->nowMs());
    if (session && session->hasUser()) {
        detach(saveSession(*session));
        announce(SessionEvent::SignedIn, session);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<AuthError>> SessionManager::signOut()
{
    QPointer guard(this);
    co_await m_startedLatch.wait();
    if (!guard)
        co_return std::nullopt;
    const SessionRead read = co_await readSession();
    if (!guard)
        co_return std::nullopt;
    std::optional<AuthError> failure;
    if (read.session && !read.session->accessToken.isEmpty()) {
        const QString path = QString::fromUtf8("/logout");
        const auto query = logoutScope();
        const QString token = read.session->accessToken;
        const std::optional<QByteArray> noBody;
        const AuthReply reply = co_await m_auth.post(path, query, noBody, token, false);
        if (!guard)
            co_return reply.error;
        if (!reply.ok()) {
            const AuthError& e = *reply.error;
            const bool alreadyGone = !e.transient && (e.status == 401 || e.status == 403 ||
                                                      e.status == 404 || e.sessionMissing());
            if (!alreadyGone)
                failure = e;
        }
    } else if (read.error) {
        // The session could not be read (its refresh got no answer); leave locally anyway.
        failure = read.error;
    }
    co_await removeSessionAndVerifier();
    if (guard)
        announce(SessionEvent::SignedOut, std::nullopt);
    co_return failure;
}

// ---- Google sign-in ------------------------------------------------------------------------

QString SessionManager::authorizeUrl(const QString& challenge) const
{
    return m_deps.authRoot.toString(QUrl::FullyEncoded) +
           QString::fromUtf8("/authorize?provider=google&redirect_to=") +
           encodeUriComponent(m_deps.authRedirectUrl) + QString::fromUtf8("&code_challenge=") +
           challenge + QString::fromUtf8("&code_challenge_method=s256&skip_http_redirect=true");
}

QCoro::Task<std::optional<QString>> SessionManager::startGoogleSignIn()
{
    QPointer guard(this);
    const QString verifier = makeCodeVerifier();
    const QString key = verifierKey();
    co_await m_deps.store->write(key, verifier);
    if (!guard || !m_deps.urlOpener)
        co_return kGoogleStartFailed;
    const QString address = authorizeUrl(codeChallenge(verifier));
    const std::optional<QString> failure = co_await m_deps.urlOpener->openExternalUrl(address);
    if (failure) {
        qCWarning(lcSession).noquote() << "The browser did not open:" << *failure;
        co_return kGoogleStartFailed;
    }
    co_return std::nullopt;
}

struct SessionManager::PendingWatch
{
    bool cancelled = false;
    Subscription subscription;
};

Subscription SessionManager::watchAuthCallbacks(std::function<void(const QString&)> report)
{
    const auto pending = std::make_shared<PendingWatch>();
    detach(keepWatch(std::move(report), pending));
    return Subscription([pending] {
        pending->cancelled = true;
        pending->subscription.unsubscribe();
    });
}

QCoro::Task<> SessionManager::keepWatch(std::function<void(const QString&)> report,
                                        std::shared_ptr<PendingWatch> pending)
{
    QCoro::Task<Subscription> watching = watchAuthCallbacksAsync(std::move(report));
    Subscription subscription = co_await std::move(watching);
    if (pending->cancelled)
        subscription.unsubscribe();
    else
        pending->subscription = std::move(subscription);
}

QCoro::Task<Subscription>
SessionManager::watchAuthCallbacksAsync(std::function<void(const QString&)> report)
{
    if (!m_deps.deepLinks) {
        Subscription none;
        co_return std::move(none);
    }
    QPointer guard(this);
    std::function<void(const QStringList&)> handler = [guard, report](const QStringList& urls) {
        if (guard)
            guard->takeLinks(urls, report);
    };
    Subscription subscription = co_await m_deps.deepLinks->subscribeDeepLinks(handler);
    // A link that started the program was announced before anyone listened.
    if (guard && !m_tookCurrentLink) {
        m_tookCurrentLink = true;
        const std::optional<QStringList> current = co_await m_deps.deepLinks->currentDeepLink();
        if (guard && current)
            takeLinks(*current, report);
    }
    co_return std::move(subscription);
}

void SessionManager::takeLinks(const QStringList& urls,
                               const std::function<void(const QString&)>& report)
{
    detach(handleCallbackLinks(urls, report));
}

QCoro::Task<> SessionManager::handleCallbackLinks(QStringList urls,
                                                  std::function<void(const QString&)> report)
{
    const auto match = std::find_if(urls.cbegin(), urls.cend(), [](const QString& url) {
        return url.startsWith(kCallbackPrefix, Qt::CaseSensitive);
    });
    if (match == urls.cend())
        co_return;
    // Parsed as the deep-link intake parses links; only a URL that does not parse is ignored.
    const std::optional<QString> parsed =
        m_deps.deepLinks ? m_deps.deepLinks->parseLink(*match) : std::nullopt;
    if (!parsed)
        co_return;
    const QString url = *parsed;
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
    const std::optional<AuthError> failure = co_await exchangeCodeForSession(*code);
    if (guard && failure && report)
        report(failure->message);
}

QCoro::Task<std::optional<AuthError>> SessionManager::exchangeCodeForSession(QString code)
{
    QPointer guard(this);
    co_await m_startedLatch.wait();
    if (!guard)
        co_return std::nullopt;
    const QString key = verifierKey();
    const std::optional<QString> verifier = co_await m_deps.store->read(key);
    if (!guard)
        co_return std::nullopt;
    if (!verifier || verifier->isEmpty())
        co_return plainError(kNoVerifier);
    const QByteArray body =
        OrderedJsonObject().add("auth_code", code).add("code_verifier", *verifier).toJson();
    const QString path = QString::fromUtf8("/token");
    const auto query = grant(QString::fromUtf8("pkce"));
    const AuthReply reply = co_await m_auth.post(path, query, body);
    if (!guard)
        co_return reply.error;
    co_await m_deps.store->remove(key);
    if (!guard)
        co_return reply.error;
    if (!reply.ok())
        co_return reply.error;
    const std::optional<AuthError> adopted = co_await adoptTokenAnswer(reply.json);
    co_return adopted;
}

} // namespace velmora::backend
