/*
 * Plays the authentication service under a test's control. Apart from signOut(), a request queues
 * an unfinished promise, records the call and suspends; an answering method later takes the oldest
 * promise from that queue and settles it, which lets the caller resume. Session changes and
 * callback errors take another path, straight to the registered callbacks. The properties share
 * callsChanged as their notify signal, so changes to the queues and subscriber lists emit it too.
 * Answering an empty queue ends the program through qFatal.
 */
#include "fakeauthservice.h"

#include <QCoroFuture>
#include <QPointer>

using velmora::ui::AuthFailure;
using velmora::ui::Subscription;
using velmora::ui::UserSession;

namespace {

// The pointer is shared because both the queue and the waiting coroutine hold the promise; a
// QPromise destroyed before it finishes cancels its future.
template <typename T> std::shared_ptr<QPromise<T>> startedPromise()
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

template <typename T> void settle(const std::shared_ptr<QPromise<T>>& promise, T value)
{
    // The result must go in before finish(), since a finished future accepts no more results.
    promise->addResult(std::move(value));
    promise->finish();
}

// Waits for the test to settle the promise. (No temporaries inside the co_await: GCC 12.)
// `delivered` runs just before the caller resumes with the answer.
template <typename T>
QCoro::Task<T> awaitAnswer(std::shared_ptr<QPromise<T>> promise, std::function<void()> delivered)
{
    QFuture<T> answer = promise->future();
    T result = co_await answer;
    delivered();
    co_return result;
}

std::optional<UserSession> sessionOrNone(const QString& email)
{
    if (email.isEmpty())
        return std::nullopt;
    return FakeAuthService::sessionFor(email);
}

} // namespace

FakeAuthService::FakeAuthService(QObject* parent) : AuthService(parent) {}

// The id follows from the address, so a test can predict it: "ann" gives the id "id-ann".
UserSession FakeAuthService::sessionFor(const QString& email)
{
    return UserSession{QStringLiteral("id-") + email, email};
}

std::function<void()> FakeAuthService::noteDelivered()
{
    // The waiting coroutine can outlive the service; the guarded pointer then skips the count.
    return [self = QPointer(this)] {
        if (self)
            ++self->m_delivered;
    };
}

void FakeAuthService::record(const QString& call)
{
    m_calls << call;
    emit callsChanged();
}

void FakeAuthService::answerSession(const QString& email)
{
    if (m_session.isEmpty())
        qFatal("FakeAuthService: no session request to answer");
    // The request leaves the queue before the signal, so listeners already read the lower pending
    // count.
    const auto promise = m_session.takeFirst();
    emit callsChanged();
    settle(promise, sessionOrNone(email));
}

void FakeAuthService::changeSession(const QString& email)
{
    const auto session = sessionOrNone(email);
    // Loops over a copy, because a callback may subscribe or unsubscribe and change the member
    // list. One removed during the loop is still called this time.
    const auto callbacks = m_sessionCallbacks;
    for (const auto& [id, callback] : callbacks)
        callback(session);
}

void FakeAuthService::changeToSessionWithoutEmail()
{
    // changeSession() cannot produce this case, as an empty address there means no session.
    const std::optional<UserSession> session = UserSession{QStringLiteral("id-no-email"), {}};
    const auto callbacks = m_sessionCallbacks;
    for (const auto& [id, callback] : callbacks)
        callback(session);
}

void FakeAuthService::reportCallbackError(const QString& error)
{
    const auto callbacks = m_errorCallbacks;
    for (const auto& [id, callback] : callbacks)
        callback(error);
}

void FakeAuthService::succeed()
{
    if (m_password.isEmpty())
        qFatal("FakeAuthService: no password request to answer");
    const PasswordRequest request = m_password.takeFirst();
    emit callsChanged();
    // Subscribers hear of the session before the promise is settled, so the waiting caller resumes
    // with the change already announced.
    if (!request.signUp || m_signUpSignsIn)
        changeSession(request.email);
    settle(request.promise, std::optional<AuthFailure>());
}

void FakeAuthService::fail(const QString& message)
{
    if (m_password.isEmpty())
        qFatal("FakeAuthService: no password request to answer");
    const PasswordRequest request = m_password.takeFirst();
    emit callsChanged();
    settle(request.promise, std::optional<AuthFailure>(AuthFailure{message}));
}

void FakeAuthService::answerGoogle(const QString& error)
{
    if (m_google.isEmpty())
        qFatal("FakeAuthService: no Google request to answer");
    const auto promise = m_google.takeFirst();
    emit callsChanged();
    // Empty text stands for success, so a failure needs some text.
    settle(promise, error.isEmpty() ? std::optional<QString>() : std::optional<QString>(error));
}

QCoro::Task<std::optional<UserSession>> FakeAuthService::currentSession()
{
    auto promise = startedPromise<std::optional<UserSession>>();
    // Queued before record(), whose signal may prompt a listener to answer at once; the promise
    // must already be there to be found.
    m_session << promise;
    record(QStringLiteral("currentSession"));
    auto answer = awaitAnswer(promise, noteDelivered());
    co_return co_await std::move(answer);
}

Subscription FakeAuthService::subscribeSessionChanges(SessionCallback callback)
{
    // Both subscriber lists draw from one counter. Removal goes by id because positions shift as
    // other entries leave.
    const int id = m_nextId++;
    m_sessionCallbacks.append({id, std::move(callback)});
    record(QStringLiteral("subscribeSessionChanges"));
    // The subscription may outlive the service, in which case there is nothing left to remove.
    return Subscription([self = QPointer(this), id] {
        if (!self)
            return;
        self->m_sessionCallbacks.removeIf([id](const auto& entry) { return entry.first == id; });
        emit self->callsChanged();
    });
}

Subscription FakeAuthService::watchAuthCallbacks(ErrorCallback callback)
{
    const int id = m_nextId++;
    m_errorCallbacks.append({id, std::move(callback)});
    record(QStringLiteral("watchAuthCallbacks"));
    return Subscription([self = QPointer(this), id] {
        if (!self)
            return;
        self->m_errorCallbacks.removeIf([id](const auto& entry) { return entry.first == id; });
        emit self->callsChanged();
    });
}

QCoro::Task<std::optional<AuthFailure>> FakeAuthService::signInWithPassword(QString email,
                                                                            QString password)
{
    auto promise = startedPromise<std::optional<AuthFailure>>();
    // Sign-ins and sign-ups share this queue, so succeed() and fail() answer them in the order
    // asked; the flag tells them apart.
    m_password.append({false, email, promise});
    // Stored before record(), so that listeners to its signal read the new values.
    m_lastEmail = email;
    m_lastPassword = password;
    record(QStringLiteral("signInWithPassword"));
    auto answer = awaitAnswer(promise, noteDelivered());
    co_return co_await std::move(answer);
}

QCoro::Task<std::optional<AuthFailure>> FakeAuthService::signUp(QString email, QString password)
{
    auto promise = startedPromise<std::optional<AuthFailure>>();
    m_password.append({true, email, promise});
    m_lastEmail = email;
    m_lastPassword = password;
    record(QStringLiteral("signUp"));
    auto answer = awaitAnswer(promise, noteDelivered());
    co_return co_await std::move(answer);
}

QCoro::Task<std::optional<QString>> FakeAuthService::startGoogleSignIn()
{
    auto promise = startedPromise<std::optional<QString>>();
    m_google << promise;
    record(QStringLiteral("startGoogleSignIn"));
    auto answer = awaitAnswer(promise, noteDelivered());
    co_return co_await std::move(answer);
}

QCoro::Task<> FakeAuthService::signOut()
{
    record(QStringLiteral("signOut"));
    // Subscribers are told before the task completes. No promise is queued, so deliveredAnswers()
    // does not count a sign-out.
    changeSession(QString());
    co_return;
}
