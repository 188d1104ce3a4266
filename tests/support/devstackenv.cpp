/*
 * Gives tests their way into a running devstack: settings parsed from a KEY=VALUE file, a backend
 * client built from them, and direct SQL through the psql program. load() comes first, since the
 * other helpers take the DevstackEnv it returns. It insists only on the backend URL and the anon
 * key; another missing setting reads as an empty string.
 */
#include "devstackenv.h"

#include "appconfig.h"

#include <QFile>
#include <QProcess>
#include <QUuid>

namespace velmora::testing {

std::optional<DevstackEnv> DevstackEnv::load(QString* problem)
{
    auto fail = [problem](const QString& why) {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    const QString path = qEnvironmentVariable("VELMORA_DEVSTACK_ENV");
    if (path.isEmpty())
        return fail(QStringLiteral("No devstack for this run (VELMORA_DEVSTACK_ENV is not set; "
                                   "run the test through ctest)."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(QStringLiteral("Cannot read the devstack settings in %1: %2")
                        .arg(path, file.errorString()));
    DevstackEnv env;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // Skips a line without "=" (-1) and one with an empty key (0). The split is at the first
        // "=", so A=b=c stores b=c under A.
        if (eq <= 0)
            continue;
        // A repeated key keeps its last value.
        env.values.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    if (env.backendUrl().isEmpty() || env.anonKey().isEmpty())
        return fail(
            QStringLiteral("The devstack settings in %1 lack the URL or the key.").arg(path));
    return env;
}

std::unique_ptr<backend::BackendClient> connectClient(const DevstackEnv& env,
                                                      backend::BackendClient::Options options)
{
    if (options.authRedirectUrl.isEmpty())
        options.authRedirectUrl = env.authRedirectUrl();
    // Who the program is, as the app passes it from its build settings.
    options.appId = QString::fromUtf8(velmora::config::kAppId);
    // Unlike the redirect URL, these identity fields replace whatever the caller set.
    options.version = QString::fromUtf8(velmora::config::kVersion);
    options.siteName = QString::fromUtf8(velmora::config::kSiteName);

    return backend::BackendClient::create(env.backendUrl(), env.anonKey(), std::move(options));
}

QString uniqueEmail(const QString& prefix)
{
    // The first 12 characters are eight hex digits, a hyphen and three more digits, so 11 random
    // digits keep addresses apart.
    return prefix + QStringLiteral("-") +
           QUuid::createUuid().toString(QUuid::WithoutBraces).left(12) +
           QStringLiteral("@example.com");
}

std::optional<QString> runSql(const DevstackEnv& env, const QString& sql,
                              const QList<QPair<QString, QString>>& variables)
{
    // -X ignores a personal psqlrc, and -q, -A and -t leave bare values. ON_ERROR_STOP makes a
    // failed statement end psql with a non-zero exit code, which the check below relies on.
    QStringList args{env.pgUri(),
                     QStringLiteral("-X"),
                     QStringLiteral("-q"),
                     QStringLiteral("-A"),
                     QStringLiteral("-t"),
                     QStringLiteral("-v"),
                     QStringLiteral("ON_ERROR_STOP=1")};
    for (const auto& [name, value] : variables)
        args << QStringLiteral("-v") << name + QLatin1Char('=') + value;
    // Reads the script from standard input, where psql expands variables; it would not do so with
    // -c.
    args << QStringLiteral("-f") << QStringLiteral("-");
    QProcess psql;
    psql.start(QStringLiteral("psql"), args);
    if (!psql.waitForStarted(10000))
        return std::nullopt;
    psql.write(sql.toUtf8());
    // Marks the end of the script; psql would otherwise wait for more input until the timeout.
    psql.closeWriteChannel();
    if (!psql.waitForFinished(60000) || psql.exitStatus() != QProcess::NormalExit ||
        psql.exitCode() != 0) {
        qWarning("psql failed: %s", psql.readAllStandardError().constData());
        return std::nullopt;
    }
    // A statement without output gives an empty string, which is distinct from none.
    return QString::fromUtf8(psql.readAllStandardOutput()).trimmed();
}

} // namespace velmora::testing
