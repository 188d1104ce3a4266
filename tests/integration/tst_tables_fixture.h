#pragma once

// Users of the test devstack for the table and AI relay tests: each one a fresh account with
// its own signed-in client, plus the few setup writes that no table operation makes.
#include "backend/backendclient.h"
#include "backend/secretstore.h"
#include "backend/sessionmanager.h"
#include "support/devstackenv.h"
#include "support/runtask.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRandomGenerator>
#include <QUuid>
#include <QtTest>
#include <memory>
#include <optional>

namespace tablestest {

using velmora::testing::run;
using namespace velmora::backend;

using velmora::testing::DevstackEnv;
using velmora::testing::runSql;

struct User
{
    QNetworkAccessManager network;
    MemorySecretStore store;
    std::unique_ptr<BackendClient> client;
    QString id;
    QString email;

    BackendClient& c() { return *client; }
};

// A client with no one signed in.
inline std::unique_ptr<User> anonymousUser(const DevstackEnv& env)
{
    auto user = std::make_unique<User>();
    BackendClient::Options options;
    options.network = &user->network;
    options.store = &user->store;
    options.contentVisible = false;
    user->client = velmora::testing::connectClient(env, options);
    if (!user->client)
        qFatal("no client for the devstack");
    run(user->client->sessions().waitUntilStarted());
    return user;
}

// A new account, signed up and signed in (the fixture's devstack confirms e-mail at once).
inline std::unique_ptr<User> newUser(const DevstackEnv& env, const QString& tag)
{
    auto user = anonymousUser(env);
    user->email = velmora::testing::uniqueEmail(tag);
    const QString password = QUuid::createUuid().toString(QUuid::Id128) +
                             QString::number(QRandomGenerator::system()->generate());
    if (const auto error = run(user->client->sessions().signUp(user->email, password)))
        qFatal("sign-up failed: %s", qPrintable(error->message));
    const auto session = run(user->client->sessions().getSession());
    if (!session || session->userId.isEmpty())
        qFatal("no session after sign-up");
    user->id = session->userId;
    return user;
}

// Inserts a row as the user and gives its id (empty when refused).
inline QString insertRow(User& user, const QString& table, const QJsonObject& row)
{
    RestQuery query;
    query.select = QStringLiteral("id");
    query.singleObject = true;
    query.returnRepresentation = true;
    const QByteArray body = QJsonDocument(row).toJson(QJsonDocument::Compact);
    const auto result = run(user.c().restRequestRaw("POST", table, query, {}, body));
    if (!result.ok() || !result.data)
        return {};
    return result.data->toObject().value(QLatin1String("id")).toString();
}

inline QString createAssistant(User& user, const QJsonObject& fields)
{
    return insertRow(user, QStringLiteral("assistants"), fields);
}

inline bool addToWorkforce(User& user, const QString& assistantId)
{
    return !insertRow(user, QStringLiteral("workforce_items"),
                      QJsonObject{{QStringLiteral("assistant_id"), assistantId}})
                .isEmpty();
}

} // namespace tablestest
