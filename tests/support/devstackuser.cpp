/*
 * Signs a test user in to the devstack and writes rows for that user. Each sign-in path builds a
 * fresh client in connect(), awaits the session manager's answer, and ends in finishSignIn(),
 * which stores the id that the row helpers put into their inserts; so a sign-in has to come before
 * them. QCoro::waitFor blocks the caller in a nested event loop, which lets QML tests use these
 * methods as plain calls.
 */
#include "devstackuser.h"

#include "backend/backendclient.h"
#include "backend/secretstore.h"
#include "backend/sessionmanager.h"
#include "devstackenv.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QQmlEngine>
#include <QRandomGenerator>
#include <QUuid>

using namespace velmora;

DevstackUser::DevstackUser(QObject* parent) : QObject(parent)
{
    // A failed load leaves the map empty, which available() and connect() take to mean that there
    // is no devstack. The reason is dropped here.
    if (const auto env = testing::DevstackEnv::load())
        m_env = env->values;
}

// Defined here because the header only forward-declares the network manager and the store, and
// unique_ptr needs complete types to delete them. Members go in reverse order, so the client is
// destroyed before the two objects it was given pointers to.
DevstackUser::~DevstackUser() = default;

bool DevstackUser::available() const
{
    return !m_env.isEmpty();
}

QVariantMap DevstackUser::session() const
{
    return {{QStringLiteral("id"), m_userId}, {QStringLiteral("email"), m_email}};
}

bool DevstackUser::connect()
{
    if (m_env.isEmpty())
        return false;
    // The old client received raw pointers to the network manager and the store, so it must go
    // before they are replaced.
    m_client.reset();
    m_network = std::make_unique<QNetworkAccessManager>();
    m_store = std::make_unique<backend::MemorySecretStore>();
    backend::BackendClient::Options options;
    options.network = m_network.get();
    options.store = m_store.get();
    options.contentVisible = false;
    testing::DevstackEnv env;
    env.values = m_env;
    m_client = testing::connectClient(env, options);
    if (!m_client)
        return false;
    // m_client owns the object; this keeps the QML engine from deleting it as well.
    QQmlEngine::setObjectOwnership(m_client.get(), QQmlEngine::CppOwnership);
    QCoro::waitFor(m_client->sessions().waitUntilStarted());
    return true;
}

bool DevstackUser::signInAs(const QString& who)
{
    // Any name other than "second" selects the demo user.
    const QString prefix = who == QLatin1String("second") ? QStringLiteral("VELMORA_SECOND_")
                                                          : QStringLiteral("VELMORA_DEMO_");
    if (!connect())
        return false;
    const QString email = m_env.value(prefix + QStringLiteral("EMAIL"));
    auto signIn = m_client->sessions().signInWithPassword(
        email, m_env.value(prefix + QStringLiteral("PASSWORD")));
    // The task yields an optional error, so a filled result means failure.
    if (const auto error = QCoro::waitFor(std::move(signIn))) {
        qWarning("sign-in as %s failed: %s", qPrintable(who), qPrintable(error->message));
        return false;
    }
    return finishSignIn(email);
}

bool DevstackUser::signUpFresh(const QString& tag)
{
    if (!connect())
        return false;
    const QString email = testing::uniqueEmail(tag);
    // 32 hex digits followed by a random decimal number. This object keeps no copy, so a later
    // signInAs() cannot return to the account.
    const QString password = QUuid::createUuid().toString(QUuid::Id128) +
                             QString::number(QRandomGenerator::system()->generate());
    auto signUp = m_client->sessions().signUp(email, password);
    if (const auto error = QCoro::waitFor(std::move(signUp))) {
        qWarning("sign-up failed: %s", qPrintable(error->message));
        return false;
    }
    return finishSignIn(email);
}

bool DevstackUser::signUpOrIn(const QString& email, const QString& password)
{
    if (!connect())
        return false;
    auto signUp = m_client->sessions().signUp(email, password);
    // Any sign-up error leads to a sign-in attempt, not just an address that is taken. Only the
    // sign-in error is logged.
    if (QCoro::waitFor(std::move(signUp))) {
        auto signIn = m_client->sessions().signInWithPassword(email, password);
        if (const auto error = QCoro::waitFor(std::move(signIn))) {
            qWarning("%s: %s", qPrintable(email), qPrintable(error->message));
            return false;
        }
    }
    return finishSignIn(email);
}

bool DevstackUser::finishSignIn(const QString& email)
{
    // A request without an error is not enough: there must also be a session, since the user id
    // comes from it.
    const auto current = QCoro::waitFor(m_client->sessions().getSession());
    if (!current)
        return false;
    m_userId = current->userId;
    m_email = email;
    // Emitted after both fields are set, so bindings that re-read on this signal see the new user
    // and the new client together.
    emit signedInChanged();
    return true;
}

QString DevstackUser::insertRow(const QString& table, const QVariantMap& row)
{
    if (!m_client)
        return {};
    backend::RestQuery query;
    // Asks for the inserted row back as one object holding just its id, which is the shape read at
    // the end.
    query.select = QStringLiteral("id");
    query.singleObject = true;
    query.returnRepresentation = true;
    const QByteArray body =
        QJsonDocument(QJsonObject::fromVariantMap(row)).toJson(QJsonDocument::Compact);
    auto request = m_client->restRequestRaw("POST", table, query, {}, body);
    const auto result = QCoro::waitFor(std::move(request));
    if (!result.ok() || !result.data) {
        qWarning("insert into %s refused", qPrintable(table));
        return {};
    }
    // An id that is missing or not a JSON string also comes back as "", the same as a refused
    // insert.
    return result.data->toObject().value(QLatin1String("id")).toString();
}

QString DevstackUser::createAssistant(const QVariantMap& fields)
{
    QVariantMap row = fields;
    // Set after the copy, so an owner_id among the caller's fields is overridden.
    row.insert(QStringLiteral("owner_id"), m_userId);
    return insertRow(QStringLiteral("assistants"), row);
}

bool DevstackUser::addToWorkforce(const QString& assistantId)
{
    return !insertRow(QStringLiteral("workforce_items"),
                      {{QStringLiteral("user_id"), m_userId},
                       {QStringLiteral("assistant_id"), assistantId}})
                .isEmpty();
}

QString DevstackUser::sql(const QString& statement, const QVariantMap& vars)
{
    QList<QPair<QString, QString>> variables;
    // Values travel as text; a variant with no string form, such as a map, arrives empty.
    for (auto it = vars.cbegin(); it != vars.cend(); ++it)
        variables.append({it.key(), it.value().toString()});
    return testing::runSql(testing::DevstackEnv{m_env}, statement, variables)
        .value_or(QStringLiteral("ERROR"));
}

QString DevstackUser::insertTask(const QString& assistantId, const QString& title,
                                 const QString& status, const QString& output)
{
    // One statement writes both rows, so the task never becomes visible without its held_tasks
    // entry. PostgreSQL runs the insert in h even though the final select does not read it. An
    // empty output is stored as NULL, and a failure returns "ERROR" from sql() in place of an id.
    return sql(QStringLiteral(
                   "with t as (insert into public.tasks (user_id, assistant_id, title, status, "
                   "output) values (:'uid', :'aid', :'title', :'status', nullif(:'output', '')) "
                   "returning id), h as (insert into devstack.held_tasks (task_id) "
                   "select id from t) select id from t;"),
               {{QStringLiteral("uid"), m_userId},
                {QStringLiteral("aid"), assistantId},
                {QStringLiteral("title"), title},
                {QStringLiteral("status"), status},
                {QStringLiteral("output"), output}});
}
