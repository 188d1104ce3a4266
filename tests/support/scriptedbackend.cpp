#include "scriptedbackend.h"

#include "backend/detach.h"
#include "backend/sessionmanager.h"
#include "signedinclient.h"
#include "tablescript.h"

#include <QJSValue>
#include <QJsonDocument>
#include <QPointer>
#include <QQmlEngine>

using velmora::testing::RecordedRequest;
using velmora::testing::RequestScript;
using velmora::testing::ScriptedReply;

namespace {

ScriptedReply replyOf(int status, QVariant body)
{
    if (body.metaType() == QMetaType::fromType<QJSValue>()) // a script's object or list
        body = body.value<QJSValue>().toVariant();
    if (!body.isValid() || body.isNull())
        return ScriptedReply::empty(status);
    return ScriptedReply::json(status, QJsonDocument::fromVariant(body).toJson());
}

// What a view reads or removes in passing, when the test has not scripted it.
ScriptedReply unscriptedAnswer(const RecordedRequest& r)
{
    if (r.method == "GET")
        return ScriptedReply::json(200, "[]");
    if (r.method == "DELETE" || RequestScript::keyOf(r) == "POST logout")
        return RequestScript::ok();
    return RequestScript::unscripted();
}

QString idOf(const QString& email)
{
    return QStringLiteral("id-") + email;
}

} // namespace

ScriptedBackend::ScriptedBackend(QObject* parent) : QObject(parent) {}

ScriptedBackend::~ScriptedBackend()
{
    m_script.reset();
    m_client.reset();
}

void ScriptedBackend::start()
{
    if (m_client)
        return;
    using velmora::testing::ScriptedClient;
    std::optional<ScriptedClient::Stored> stored;
    if (!m_storedEmail.isEmpty())
        stored = ScriptedClient::Stored{idOf(m_storedEmail), m_storedEmail,
                                        m_storedExpired ? -3600 : 3600};
    if (stored && m_storedExpired)
        m_early.prepend({"POST token", ScriptedReply::hold()});
    m_client = std::make_unique<ScriptedClient>(stored);
    // In time for start-up's requests: the server reads them on a later turn of the loop.
    m_script = std::make_unique<RequestScript>(m_client->server, unscriptedAnswer);
    for (const auto& [key, reply] : std::exchange(m_early, {}))
        m_script->queue(key, reply);
    QQmlEngine::setObjectOwnership(m_client->client.get(), QQmlEngine::CppOwnership);
    emit started();
}

velmora::backend::BackendClient* ScriptedBackend::backend() const
{
    return m_client ? m_client->client.get() : nullptr;
}

int ScriptedBackend::authRequests() const
{
    return m_client ? m_client->network.authRequests() : 0;
}

int ScriptedBackend::heldCount() const
{
    return m_client ? m_client->server.heldCount() : 0;
}

bool ScriptedBackend::holdBrowser() const
{
    return m_client && m_client->opener.hold;
}

void ScriptedBackend::setHoldBrowser(bool hold)
{
    if (m_client)
        m_client->opener.hold = hold;
}

QString ScriptedBackend::browserError() const
{
    return m_client ? m_client->opener.failure.value_or(QString()) : QString();
}

void ScriptedBackend::setBrowserError(const QString& error)
{
    if (m_client)
        m_client->opener.failure = error.isEmpty() ? std::nullopt : std::optional(error);
}

int ScriptedBackend::browserOpens() const
{
    return m_client ? int(m_client->opener.opened.size()) : 0;
}

int ScriptedBackend::heldBrowserOpens() const
{
    return m_client ? m_client->opener.heldCount() : 0;
}

int ScriptedBackend::sessionSubscribers() const
{
    return m_client ? m_client->client->sessions().sessionSubscriberCount() : 0;
}

int ScriptedBackend::callbackWatchers() const
{
    return m_client ? m_client->links.subscriberCount() : 0;
}

void ScriptedBackend::answer(const QString& key, int status, const QVariant& body)
{
    queue(key.toUtf8(), replyOf(status, body));
}

void ScriptedBackend::hold(const QString& key)
{
    queue(key.toUtf8(), ScriptedReply::hold());
}

void ScriptedBackend::queue(const QByteArray& key, const ScriptedReply& reply)
{
    if (m_script)
        m_script->queue(key, reply);
    else
        m_early.append({key, reply});
}

bool ScriptedBackend::respondHeld(int status, const QVariant& body)
{
    if (!m_client || m_client->server.heldCount() == 0)
        return false;
    m_client->server.respondHeld(replyOf(status, body));
    return true;
}

int ScriptedBackend::sent(const QString& key) const
{
    return m_script ? int(m_script->sent(key.toUtf8()).size()) : 0;
}

QVariantMap ScriptedBackend::lastBody(const QString& key) const
{
    const QList<RecordedRequest> found =
        m_script ? m_script->sent(key.toUtf8()) : QList<RecordedRequest>();
    return found.isEmpty() ? QVariantMap() : RequestScript::bodyOf(found.last()).toVariantMap();
}

QVariantMap ScriptedBackend::sessionFor(const QString& email) const
{
    if (!m_client)
        return {};
    return m_client->tokenAnswer(idOf(email), email, QStringLiteral("token-") + email)
        .toVariantMap();
}

QVariantMap ScriptedBackend::refusal(const QString& code, const QString& message) const
{
    return QVariantMap{{"code", code}, {"message", message}};
}

QCoro::Task<>
ScriptedBackend::settle(QCoro::Task<std::optional<velmora::backend::AuthError>> request)
{
    QPointer<ScriptedBackend> self(this);
    co_await std::move(request);
    if (self)
        ++m_finishedElsewhere;
}

void ScriptedBackend::signInElsewhere(const QString& email)
{
    if (!m_client)
        return;
    answer(QStringLiteral("POST token"), 200, sessionFor(email));
    velmora::backend::detach(
        settle(m_client->client->sessions().signInWithPassword(email, QStringLiteral("pw"))));
}

void ScriptedBackend::signOutElsewhere()
{
    if (m_client)
        velmora::backend::detach(settle(m_client->client->sessions().signOut()));
}

void ScriptedBackend::deliverLink(const QString& url)
{
    if (m_client)
        m_client->links.deliver({url});
}

bool ScriptedBackend::releaseBrowser()
{
    return m_client && m_client->opener.release();
}
