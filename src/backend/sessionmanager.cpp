/*
 * Keeps one user session and tells subscribers of its changes. The constructor starts restore(),
 * which reads the store, refreshes a session that is due and then opens the start-up latch; until
 * then announce() holds events back. Reading the session, signing out and exchanging a code wait
 * for that latch, while password sign-in and sign-up do not. A successful sign-in ends in a save
 * to the store and a SignedIn event. Coroutines hold a QPointer to this and check it after a wait,
 * because the manager may be destroyed while they are suspended.
 */
#include "backend/sessionmanager.h"

#include "backend/authcallbackwatcher.h"
#include "backend/clock.h"
#include "backend/detach.h"
#include "backend/jsonbody.h"
#include "backend/pkce.h"
#include "backend/restquery.h"
#include "backend/secretstore.h"
#include "backend/sessionrefresher.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>
#include <QWindow>

namespace velmora::backend {

Q_LOGGING_CATEGORY(lcSession, "velmora.session")

namespace {

const QString kMissingSession = QString::fromUtf8("Auth session or user missing");
const QString kNoVerifier = QString::fromUtf8(
    "PKCE code verifier not found in storage. This can happen if the auth flow was initiated in "
    "a different browser or device, or if the storage was cleared.");
const QString kGoogleStartFailed = QString::fromUtf8("Couldn't start Google sign-in.");

// encodeURIComponent: everything but letters, digits and - _ . ! ~ * ' ( ) is escaped.
QString encodeUriComponent(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!~*'()"));
}

BackendRequest tokenRequest(const QString& grantType, QByteArray body)
{
    BackendRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/token");
    request.query = formQuery({{QStringLiteral("grant_type"), grantType}});
    request.body = std::move(body);
    return request;
}

} // namespace

// m_deps is declared before m_auth and m_store, so it is already filled when their initialisers
// read from it. Both are in turn declared before m_refresher, which keeps pointers to them.
SessionManager::SessionManager(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_auth(*m_deps.sender),
      m_store(*m_deps.store, m_deps.storageKeyPrefix), m_visible(m_deps.contentVisible)
{
    Q_ASSERT(m_deps.clock && m_deps.store && m_deps.sender);
    // Refresh events go through announce() like the manager's own, so a refresh during start-up is
    // held back too.
    m_refresher = std::make_unique<SessionRefresher>(
        m_auth, m_store, *m_deps.clock,
        [this](SessionEvent event, const std::optional<Session>& session) {
            announce(event, session);
        });
    // A code found in a deep link comes back here and takes the same path as a direct call to
    // exchangeCodeForSession().
    m_callbacks = std::make_unique<AuthCallbackWatcher>(
        m_deps.deepLinks, [this](QString code) { return exchangeCodeForSession(std::move(code)); });
    connect(m_refresher.get(), &SessionRefresher::tickFinished, this,
            &SessionManager::refreshTickFinished);
    connect(m_callbacks.get(), &AuthCallbackWatcher::linksHandled, this,
            &SessionManager::authCallbackHandled);
    // Must stay last: a QCoro task runs at once up to its first suspension, so restore() may use
    // the refresher and the latch before the constructor returns.
    detach(restore());
}

SessionManager::~SessionManager()
{
    // The refresher's callback reaches m_held and m_subscribers, which are declared after it and
    // so would be destroyed before it. Ending it here keeps them alive for as long as it can call
    // back.
    m_refresher.reset();
}

QCoro::Task<> SessionManager::waitUntilStarted()
{
    co_await m_startedLatch.wait();
}

// ---- notifications -------------------------------------------------------------------------

void SessionManager::announce(SessionEvent event, const std::optional<Session>& session)
{
    // Events keep their order in m_held until finishStartup() delivers them.
    if (!m_started) {
        m_held.emplace_back(event, session);
        return;
    }
    deliver(event, session);
}

void SessionManager::deliver(SessionEvent event, const std::optional<Session>& session)
{
    m_subscribers.notify(event, session);
}

Subscription SessionManager::onSessionChange(ChangeCallback callback)
{
    const int id = m_subscribers.add(std::move(callback));
    detach(emitInitial(id));
    // The subscription may outlive the manager; the QPointer then turns its end into a no-op.
    return Subscription([guard = QPointer(this), id] {
        if (guard)
            guard->m_subscribers.remove(id);
    });
}

QCoro::Task<> SessionManager::emitInitial(int subscriberId)
{
    QPointer guard(this);
    co_await m_startedLatch.wait();
    if (!guard)
        co_return;
    // This read may itself refresh, so Initial carries the session as it stands after that, or
    // none.
    const SessionResult read = co_await readSession();
    if (!guard)
        co_return;
    m_subscribers.notifyOne(subscriberId, SessionEvent::Initial, read.session);
}

// ---- start-up ------------------------------------------------------------------------------

QCoro::Task<> SessionManager::restore()
{
    QPointer guard(this);
    // Start-up finishes whatever this finds: no entry, a damaged one or a failed refresh.
    // Otherwise those waiting for the latch would never go on.
    co_await readStoredAndAnnounce();
    if (!guard)
        co_return;
    finishStartup();
}

QCoro::Task<> SessionManager::readStoredAndAnnounce()
{
    QPointer guard(this);
    const SessionStore::Stored stored = co_await m_store.load();
    if (!guard || !stored.present)
        co_return;
    // An entry that is there but cannot be used is removed, so the next start finds none, and
    // subscribers hear SignedOut.
    if (!stored.session) {
        co_await m_store.clear();
        if (guard)
            announce(SessionEvent::SignedOut, std::nullopt);
        co_return;
    }
    // Calls the refresher directly: readSession() would wait for the latch, which opens only after
    // this coroutine returns during start-up. refresh() announces its own result, so nothing is
    // announced here. With 80000 ms left the session is refreshed; with 90000 ms left it is
    // announced as it is.
    if (SessionRefresher::dueForRefresh(*stored.session, m_deps.clock->nowMs())) {
        co_await m_refresher->refresh(stored.session->refreshToken);
        co_return;
    }
    announce(SessionEvent::SignedIn, stored.session);
}

void SessionManager::finishStartup()
{
    // Set before the loop, so that an event announced from within a callback is delivered at once
    // instead of landing in a list that nobody reads again.
    m_started = true;
    auto held = std::exchange(m_held, {});
    QPointer guard(this);
    // A callback may destroy the manager, hence the check after each delivery. Held events go out
    // before the latch opens, so a subscriber from before start-up gets them ahead of its Initial.
    for (const auto& [event, session] : held) {
        deliver(event, session);
        if (!guard)
            return;
    }
    m_startedLatch.open();
    if (!guard)
        return;
    Q_EMIT started();
    // setContentVisible() merely records the value during start-up, so the timer follows the
    // latest one here.
    if (guard && m_visible)
        m_refresher->startTimer();
}

// ---- reading the session -------------------------------------------------------------------

QCoro::Task<std::optional<Session>> SessionManager::getSession()
{
    const SessionResult read = co_await readSession();
    co_return read.session;
}

QCoro::Task<SessionResult> SessionManager::readSession()
{
    QPointer guard(this);
    co_await m_startedLatch.wait();
    if (!guard) {
        SessionResult out;
        co_return out;
    }
    // A session near its expiry is refreshed within this call, so a read can take as long as a
    // network request.
    co_return co_await m_refresher->current();
}

// ---- visibility ----------------------------------------------------------------------------

void SessionManager::setContentVisible(bool visible)
{
    // Repeated reports of the same state neither restart the timer nor announce the session again.
    if (visible == m_visible)
        return;
    m_visible = visible;
    if (!m_started)
        return; // start-up starts the timer when it finishes
    if (!visible) {
        m_refresher->stopTimer();
        return;
    }
    m_refresher->startTimer();
    // Subscribers get SignedIn again when the content reappears, even if the user is the same.
    // startTimer() has just begun a tick of its own; if that is already refreshing, a refresh
    // needed here joins it.
    detach(readStoredAndAnnounce());
}

void SessionManager::followWindow(QWindow* window)
{
    if (!window)
        return;
    auto update = [this](QWindow::Visibility v) {
        setContentVisible(v != QWindow::Hidden && v != QWindow::Minimized);
    };
    // With this as the context object, Qt drops the connection when the manager is destroyed.
    connect(window, &QWindow::visibilityChanged, this, update);
    // The signal tells of later changes only, so the present state is applied by hand.
    update(window->visibility());
}

// ---- sign-in, sign-up, sign-out ------------------------------------------------------------

QCoro::Task<std::optional<AuthError>> SessionManager::adoptTokenAnswer(const QJsonValue& answer)
{
    const std::optional<Session> session =
        Session::fromTokenAnswer(answer.toObject(), m_deps.clock->nowMs());
    // A successful answer can still lack a session or its user. Nothing is saved or announced
    // then, and the error carries status 200 because the request itself went through.
    if (!session || !session->hasUser())
        co_return AuthError::plain(kMissingSession, 200);
    // The store answers reads with the new session at once; the window need not wait for the
    // OS store (a prompt, a slow bus) to leave the sign-in screen.
    detach(m_store.save(*session));
    // save() has moved the store's generation by now, as it does so before its first wait. A
    // refresh still running for the previous session therefore drops its tokens instead of
    // overwriting this one.
    announce(SessionEvent::SignedIn, session);
    co_return std::nullopt;
}

QCoro::Task<std::optional<AuthError>> SessionManager::signInWithPassword(QString email,
                                                                         QString password)
{
    QPointer guard(this);
    // Does not wait for start-up; if the answer comes before start-up ends, its SignedIn event is
    // held.
    BackendRequest request =
        tokenRequest(QStringLiteral("password"), OrderedJsonObject()
                                                     .add("email", email)
                                                     .add("password", password)
                                                     .add("gotrue_meta_security", QJsonObject())
                                                     .toJson());
    // The task gets a name before it is awaited, for the compiler reason given in tables.cpp.
    auto sending = m_auth.send(std::move(request));
    const AuthReply reply = co_await std::move(sending);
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
    // Stored before the request goes out, because the confirmation link may be opened much later,
    // even in another run of the program, and exchangeCodeForSession() reads the verifier from the
    // store.
    co_await m_store.writeVerifier(verifier);
    if (!guard)
        co_return std::nullopt;
    BackendRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/signup");
    // The request carries the challenge derived from the verifier; the verifier itself is sent
    // when the code is exchanged.
    request.body = OrderedJsonObject()
                       .add("email", email)
                       .add("password", password)
                       .add("data", QJsonObject())
                       .add("gotrue_meta_security", QJsonObject())
                       .add("code_challenge", codeChallenge(verifier))
                       .add("code_challenge_method", QString::fromUtf8("s256"))
                       .toJson();
    auto sending = m_auth.send(std::move(request));
    const AuthReply reply = co_await std::move(sending);
    if (!guard)
        co_return reply.error;
    // A refused sign-up leads to no link, so its verifier has no further use.
    if (!reply.ok()) {
        co_await m_store.removeVerifier();
        co_return reply.error;
    }
    // Without e-mail confirmation the answer is a session; otherwise only the user.
    const std::optional<Session> session =
        Session::fromTokenAnswer(reply.json.toObject(), m_deps.clock->nowMs());
    // Both outcomes return no error. A caller learns from the SignedIn event whether the user is
    // signed in or must confirm the address first.
    if (session && session->hasUser()) {
        detach(m_store.save(*session));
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
    // Refreshes a session that is about to expire, so the request below has an access token the
    // server still accepts.
    const SessionResult read = co_await readSession();
    if (!guard)
        co_return std::nullopt;
    std::optional<AuthError> failure;
    if (read.session && !read.session->accessToken.isEmpty()) {
        BackendRequest request;
        request.method = "POST";
        request.path = QStringLiteral("/logout");
        request.query = formQuery({{QStringLiteral("scope"), QStringLiteral("global")}});
        request.bearer = read.session->accessToken.toUtf8();
        request.readBody = false;
        auto sending = m_auth.send(std::move(request));
        const AuthReply reply = co_await std::move(sending);
        if (!guard)
            co_return reply.error;
        if (!reply.ok()) {
            const AuthError& e = *reply.error;
            // These answers mean that the server no longer knows the session, which is what
            // sign-out wants. A lasting 403 is therefore no failure, while a 500, or a transient
            // error of any status, is reported.
            const bool alreadyGone = !e.transient && (e.status == 401 || e.status == 403 ||
                                                      e.status == 404 || e.sessionMissing());
            if (!alreadyGone)
                failure = e;
        }
    } else if (read.error) {
        // The session could not be read (its refresh got no answer); leave locally anyway.
        failure = read.error;
    }
    // The local session goes even when the server could not be told, so a returned failure does
    // not mean that the user is still signed in. clear() also moves the generation, which makes a
    // running refresh discard its result.
    co_await m_store.clear();
    if (guard)
        announce(SessionEvent::SignedOut, std::nullopt);
    co_return failure;
}

// ---- Google sign-in ------------------------------------------------------------------------

QString SessionManager::authorizeUrl(const QString& challenge) const
{
    // The redirect address is escaped so that its own "&" or "?" cannot split the query. The
    // challenge is inserted as given and must already be fit for a URL.
    return m_auth.root().toString(QUrl::FullyEncoded) +
           QString::fromUtf8("/authorize?provider=google&redirect_to=") +
           encodeUriComponent(m_deps.authRedirectUrl) + QString::fromUtf8("&code_challenge=") +
           challenge + QString::fromUtf8("&code_challenge_method=s256&skip_http_redirect=true");
}

QCoro::Task<std::optional<QString>> SessionManager::startGoogleSignIn()
{
    QPointer guard(this);
    const QString verifier = makeCodeVerifier();
    // Written before the browser opens, as the link can come back at any time after that. Sign-up
    // uses the same key, so the flow started last is the one that can be completed.
    co_await m_store.writeVerifier(verifier);
    if (!guard || !m_deps.urlOpener)
        co_return kGoogleStartFailed;
    const QString address = authorizeUrl(codeChallenge(verifier));
    const std::optional<QString> failure = co_await m_deps.urlOpener->openExternalUrl(address);
    if (failure) {
        // The detail goes to the log; the caller gets a fixed text fit for display.
        qCWarning(lcSession).noquote() << "The browser did not open:" << *failure;
        co_return kGoogleStartFailed;
    }
    co_return std::nullopt;
}

Subscription SessionManager::watchAuthCallbacks(std::function<void(const QString&)> report)
{
    return m_callbacks->watch(std::move(report));
}

QCoro::Task<Subscription>
SessionManager::watchAuthCallbacksAsync(std::function<void(const QString&)> report)
{
    return m_callbacks->watchAsync(std::move(report));
}

QCoro::Task<std::optional<AuthError>> SessionManager::exchangeCodeForSession(QString code)
{
    QPointer guard(this);
    // A link can arrive while the stored session is still being restored; waiting keeps the two
    // from interleaving.
    co_await m_startedLatch.wait();
    if (!guard)
        co_return std::nullopt;
    const std::optional<QString> verifier = co_await m_store.readVerifier();
    if (!guard)
        co_return std::nullopt;
    if (!verifier || verifier->isEmpty())
        co_return AuthError::plain(kNoVerifier);
    BackendRequest request = tokenRequest(
        QStringLiteral("pkce"),
        OrderedJsonObject().add("auth_code", code).add("code_verifier", *verifier).toJson());
    auto sending = m_auth.send(std::move(request));
    const AuthReply reply = co_await std::move(sending);
    if (!guard)
        co_return reply.error;
    // A verifier serves one exchange, whether or not it succeeded, so another attempt needs a new
    // sign-in.
    co_await m_store.removeVerifier();
    if (!guard)
        co_return reply.error;
    if (!reply.ok())
        co_return reply.error;
    const std::optional<AuthError> adopted = co_await adoptTokenAnswer(reply.json);
    co_return adopted;
}

} // namespace velmora::backend
