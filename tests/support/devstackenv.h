#pragma once

#include "backend/backendclient.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <optional>

namespace velmora::testing {

// The running devstack that CTest's fixture started: the KEY=VALUE file named by the
// environment variable VELMORA_DEVSTACK_ENV.
struct DevstackEnv
{
    QHash<QString, QString> values;

    QString value(const QString& key) const { return values.value(key); }
    QString backendUrl() const { return value(QStringLiteral("VELMORA_BACKEND_URL")); }
    QString anonKey() const { return value(QStringLiteral("VELMORA_ANON_KEY")); }
    QString demoEmail() const { return value(QStringLiteral("VELMORA_DEMO_EMAIL")); }
    QString demoPassword() const { return value(QStringLiteral("VELMORA_DEMO_PASSWORD")); }
    QString secondEmail() const { return value(QStringLiteral("VELMORA_SECOND_EMAIL")); }
    QString secondPassword() const { return value(QStringLiteral("VELMORA_SECOND_PASSWORD")); }
    QString pgUri() const { return value(QStringLiteral("VELMORA_PG_URI")); }
    // The site page that forwards a finished browser sign-in to the app.
    QString authRedirectUrl() const
    {
        return backendUrl() + QStringLiteral("/auth-callback.html?target=desktop");
    }

    // None, with the reason in `problem`, when no devstack was started for this test.
    static std::optional<DevstackEnv> load(QString* problem = nullptr);
};

// A client of the devstack; the options' authRedirectUrl defaults to the devstack's page.
std::unique_ptr<backend::BackendClient> connectClient(const DevstackEnv& env,
                                                      backend::BackendClient::Options options);

// A fresh e-mail address for a test account.
QString uniqueEmail(const QString& prefix);

// Runs SQL as the database owner, for what only the service may do. Values travel as psql
// variables (:'name'), never inside the SQL text. Gives psql's output, or none on failure.
std::optional<QString> runSql(const DevstackEnv& env, const QString& sql,
                              const QList<QPair<QString, QString>>& variables = {});

} // namespace velmora::testing

// Loads the devstack's settings into `env`, or skips the test with the reason.
#define VELMORA_REQUIRE_DEVSTACK(env)                                                              \
    QString devstackProblem_;                                                                      \
    const std::optional<velmora::testing::DevstackEnv> devstackEnv_ =                              \
        velmora::testing::DevstackEnv::load(&devstackProblem_);                                    \
    if (!devstackEnv_)                                                                             \
        QSKIP(qPrintable(devstackProblem_));                                                       \
    const velmora::testing::DevstackEnv& env = *devstackEnv_
