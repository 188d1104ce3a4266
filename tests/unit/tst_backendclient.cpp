#include "appconfig.h"
#include "backend/backendclient.h"
#include "backend/secretstore.h"
#include "backend/sessionmanager.h"
#include "support/manualclock.h"
#include "support/runtask.h"
#include "support/scriptedserver.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTest>

using velmora::testing::run;
using namespace velmora::backend;
using velmora::testing::ManualClock;
using velmora::testing::ScriptedReply;
using velmora::testing::ScriptedServer;

using HeaderPairs = QList<QPair<QByteArray, QByteArray>>;

namespace {

QPair<QByteArray, QByteArray> hdr(const QByteArray& name, const QByteArray& value)
{
    return {name, value};
}

const QString kKey = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJyb2xlIjoiYW5vbiJ9.c2lnbmF0dXJl");

// A client against the scripted server, with time and storage of its own.
struct Fixture
{
    ScriptedServer server;
    ManualClock clock;
    MemorySecretStore store;
    QNetworkAccessManager network;
    std::unique_ptr<BackendClient> client;

    explicit Fixture(bool signedIn = false)
    {
        clock.setAutoAdvance(true);
        if (signedIn) {
            QJsonObject session{{"access_token", "user-access-token"},
                                {"refresh_token", "user-refresh-token"},
                                {"token_type", "bearer"},
                                {"expires_in", 3600},
                                {"expires_at", double(clock.nowMs() / 1000 + 3600)},
                                {"user", QJsonObject{{"id", "u-1"}, {"email", "a@b.c"}}}};
            store.setValue(server.url().authority() + "/session",
                           QString::fromUtf8(QJsonDocument(session).toJson()));
        }
        BackendClient::Options options;
        options.network = &network;
        options.clock = &clock;
        options.store = &store;
        options.contentVisible = false; // no refresh timer in these tests
        options.version = QString::fromUtf8(velmora::config::kVersion);
        client = BackendClient::create(server.url().toString(), kKey, options);
        run(client->sessions().waitUntilStarted());
    }

    RestResult get(const QString& table = QStringLiteral("tasks"), RestQuery query = {})
    {
        return run(client->restRequest("GET", table, query));
    }
};

} // namespace

class TestBackendClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void configuration_data();
    void configuration();
    void serviceRoots_data();
    void serviceRoots();
    void restHeaders_data();
    void restHeaders();
    void callerHeadersAreKept();
    void temporaryQuery();
    void signedInBearer();
    void requestTargetAndBody();
    void decoding_data();
    void decoding();
    void transportFailure();
    void readRetriedUntilAnswer();
    void retryAfter_data();
    void retryAfter();
    void retriesExhausted();
    void droppedConnectionRetried();
    void writeNotRepeated();
    void functionHeaders();
    void functionResults_data();
    void functionResults();
    void functionSendFailure();
};

void TestBackendClient::configuration_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("https") << "https://abc.supabase.co" << kKey << true;
    QTest::newRow("http, upper case, blanks") << "  HTTP://127.0.0.1:54321/ " << kKey << true;
    QTest::newRow("empty url") << "" << kKey << false;
    QTest::newRow("blank url") << "   " << kKey << false;
    QTest::newRow("other scheme") << "ftp://abc.supabase.co" << kKey << false;
    QTest::newRow("no scheme") << "abc.supabase.co" << kKey << false;
    QTest::newRow("does not parse") << "https://exa mple.com" << kKey << false;
    QTest::newRow("no host") << "https://" << kKey << false;
    QTest::newRow("empty key") << "https://abc.supabase.co"
                               << "" << false;
}

void TestBackendClient::configuration()
{
    QFETCH(QString, url);
    QFETCH(QString, key);
    QFETCH(bool, accepted);

    MemorySecretStore store;
    ManualClock clock;
    BackendClient::Options options;
    options.store = &store;
    options.clock = &clock;
    options.contentVisible = false;
    QString error;
    auto client = BackendClient::create(url, key, options, &error);
    QCOMPARE(bool(client), accepted);
    QCOMPARE(error.isEmpty(), accepted);
}

void TestBackendClient::serviceRoots_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("prefix");

    QTest::newRow("host only") << "https://abc.supabase.co"
                               << "https://abc.supabase.co/";
    QTest::newRow("trailing slash") << "https://abc.supabase.co/"
                                    << "https://abc.supabase.co/";
    QTest::newRow("port and path") << "http://127.0.0.1:54321/base"
                                   << "http://127.0.0.1:54321/base/";
}

void TestBackendClient::serviceRoots()
{
    QFETCH(QString, base);
    QFETCH(QString, prefix);
    MemorySecretStore store;
    ManualClock clock;
    BackendClient::Options options;
    options.store = &store;
    options.clock = &clock;
    options.contentVisible = false;
    auto client = BackendClient::create(base, kKey, options);
    QVERIFY(client);
    QCOMPARE(client->authRoot().toString(), prefix + "auth/v1");
    QCOMPARE(client->restRoot().toString(), prefix + "rest/v1");
    QCOMPARE(client->functionsRoot().toString(), prefix + "functions/v1");
}

void TestBackendClient::restHeaders_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<bool>("single");
    QTest::addColumn<bool>("returnRow");
    // header name -> expected value; an empty value means "must be absent"
    QTest::addColumn<HeaderPairs>("expected");

    const QByteArray bearer = "Bearer " + kKey.toUtf8();
    const QByteArray client = QByteArray("velmora-desktop/") + velmora::config::kVersion;
    QTest::newRow("GET") << QByteArray("GET") << false << false
                         << QList<QPair<QByteArray, QByteArray>>{{"apikey", kKey.toUtf8()},
                                                                 {"Authorization", bearer},
                                                                 {"Accept-Profile", "public"},
                                                                 {"Content-Profile", ""},
                                                                 {"Content-Type", ""},
                                                                 {"Prefer", ""},
                                                                 {"Accept", ""},
                                                                 {"X-Supabase-Api-Version", ""},
                                                                 {"X-Retry-Count", ""},
                                                                 {"X-Client-Info", client}};
    QTest::newRow("GET single") << QByteArray("GET") << true << false
                                << QList<QPair<QByteArray, QByteArray>>{
                                       {"Accept", "application/vnd.pgrst.object+json"}};
    QTest::newRow("POST returning the row")
        << QByteArray("POST") << true << true
        << QList<QPair<QByteArray, QByteArray>>{{"apikey", kKey.toUtf8()},
                                                {"Authorization", bearer},
                                                {"Accept-Profile", ""},
                                                {"Content-Profile", "public"},
                                                {"Content-Type", "application/json"},
                                                {"Prefer", "return=representation"},
                                                {"Accept", "application/vnd.pgrst.object+json"},
                                                {"X-Client-Info", client}};
    QTest::newRow("PATCH") << QByteArray("PATCH") << false << false
                           << QList<QPair<QByteArray, QByteArray>>{
                                  {"Content-Profile", "public"},
                                  {"Content-Type", "application/json"},
                                  {"Prefer", ""}};
    QTest::newRow("DELETE") << QByteArray("DELETE") << false << false
                            << QList<QPair<QByteArray, QByteArray>>{
                                   {"Content-Profile", "public"},
                                   {"Content-Type", "application/json"},
                                   {"Accept-Profile", ""}};
}

void TestBackendClient::restHeaders()
{
    QFETCH(QByteArray, method);
    QFETCH(bool, single);
    QFETCH(bool, returnRow);
    QFETCH(HeaderPairs, expected);

    Fixture f;
    f.server.enqueue(ScriptedReply::empty(204));
    RestQuery query;
    query.singleObject = single;
    query.returnRepresentation = returnRow;
    run(f.client->restRequest(method, "tasks", query));
    QCOMPARE(f.server.requests().size(), 1);
    const auto& request = f.server.requests().first();
    QCOMPARE(request.method, method);
    for (const auto& [name, value] : expected) {
        if (value.isEmpty())
            QVERIFY2(!request.hasHeader(name), name.constData());
        else
            QCOMPARE(request.header(name), value);
    }
}

void TestBackendClient::callerHeadersAreKept()
{
    Fixture f;
    f.server.enqueue(ScriptedReply::empty(204));
    RestQuery query;
    query.returnRepresentation = true;
    run(f.client->restRequest("POST", "tasks", query,
                              {{"Prefer", "return=minimal"}, {"X-Client-Info", "custom/1"}},
                              QJsonObject{{"title", "x"}}));
    const auto& request = f.server.requests().first();
    QCOMPARE(request.header("Prefer"), QByteArray("return=minimal"));
    QCOMPARE(request.header("X-Client-Info"), QByteArray("custom/1"));
}

void TestBackendClient::temporaryQuery()
{
    // A query built in the call itself lives in the coroutine's frame, not in the caller's.
    Fixture f;
    f.server.enqueue(ScriptedReply::json(200, "[]"));
    const RestResult result = run(f.client->restRequest(
        "GET", QString("assistants"),
        RestQuery{.select = QString("id, name, a rather long column list that is on the heap"),
                  .eq = {{QString("owner_id"), QString("a-long-identifier-value-0123456789")}},
                  .orderColumn = QString("created_at"),
                  .orderDescending = true,
                  .limit = 5,
                  .singleObject = false,
                  .returnRepresentation = false}));
    QVERIFY(result.ok());
    QCOMPARE(f.server.requests().first().query(),
             QByteArray("select=id%2Cname%2Caratherlongcolumnlistthatisontheheap"
                        "&owner_id=eq.a-long-identifier-value-0123456789"
                        "&order=created_at.desc&limit=5"));
}

void TestBackendClient::signedInBearer()
{
    Fixture f(/*signedIn=*/true);
    f.server.enqueue(ScriptedReply::json(200, "[]"));
    f.server.enqueue(ScriptedReply::json(200, "{}"));
    f.get();
    run(f.client->invokeFunction("ai-chat", {}));
    QCOMPARE(f.server.requests().size(), 2);
    for (const auto& request : f.server.requests()) {
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer user-access-token"));
        QCOMPARE(request.header("apikey"), kKey.toUtf8());
    }
}

void TestBackendClient::requestTargetAndBody()
{
    Fixture f;
    f.server.enqueue(ScriptedReply::empty(204));
    f.server.enqueue(ScriptedReply::empty(201));
    RestQuery query;
    query.eq = {{"id", "t 1"}};
    run(f.client->restRequest("PATCH", "tasks", query, {},
                              QJsonObject{{"output", QJsonValue::Null}}));
    run(f.client->restRequestRaw("POST", "quorvane_messages", {}, {},
                                 QByteArray(R"({"role":"user","content":"hi"})")));
    const auto& patch = f.server.requests()[0];
    QCOMPARE(patch.target, QByteArray("/rest/v1/tasks?id=eq.t+1"));
    QCOMPARE(patch.body, QByteArray(R"({"output":null})"));
    const auto& post = f.server.requests()[1];
    QCOMPARE(post.target, QByteArray("/rest/v1/quorvane_messages"));
    QCOMPARE(post.body, QByteArray(R"({"role":"user","content":"hi"})"));
}

void TestBackendClient::decoding_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("data"); // JSON text of the data; empty: none
    QTest::addColumn<QString>("message"); // null: no error
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("details"); // null: none
    QTest::addColumn<int>("resultStatus");

    const QByteArray json = "application/json; charset=utf-8";
    QTest::newRow("rows") << QByteArray("GET") << 200 << json << QByteArray(R"([{"id":1}])")
                          << QByteArray(R"([{"id":1}])") << QString() << "" << QString() << 200;
    QTest::newRow("insert without a returned row")
        << QByteArray("POST") << 201 << QByteArray() << QByteArray() << QByteArray() << QString()
        << "" << QString() << 201;
    QTest::newRow("2xx not JSON") << QByteArray("GET") << 200 << QByteArray("text/html")
                                  << QByteArray("<html>") << QByteArray() << "<html>"
                                  << "" << QString() << 200;
    QTest::newRow("406 single object")
        << QByteArray("GET") << 406 << json
        << QByteArray(R"({"code":"PGRST116","details":"The result contains 0 rows","hint":null,)"
                      R"("message":"Cannot coerce the result to a single JSON object"})")
        << QByteArray() << "Cannot coerce the result to a single JSON object"
        << "PGRST116"
        << "The result contains 0 rows" << 406;
    QTest::newRow("409 conflict")
        << QByteArray("POST") << 409 << json
        << QByteArray(R"({"code":"23505","details":null,"hint":null,"message":"duplicate key"})")
        << QByteArray() << "duplicate key"
        << "23505" << QString() << 409;
    QTest::newRow("error body not JSON")
        << QByteArray("GET") << 502 << QByteArray("text/plain") << QByteArray("Bad gateway")
        << QByteArray() << "Bad gateway"
        << "" << QString() << 502;
    QTest::newRow("404 empty") << QByteArray("GET") << 404 << QByteArray() << QByteArray()
                               << QByteArray() << QString() << "" << QString() << 204;
    QTest::newRow("404 array") << QByteArray("GET") << 404 << json << QByteArray(R"([{"x":1}])")
                               << QByteArray("[]") << QString() << "" << QString() << 200;
    QTest::newRow("404 object") << QByteArray("GET") << 404 << json
                                << QByteArray(
                                       R"({"code":"PGRST205","details":null,"hint":"Perhaps",)"
                                       R"("message":"Could not find the table"})")
                                << QByteArray() << "Could not find the table"
                                << "PGRST205" << QString() << 404;
}

void TestBackendClient::decoding()
{
    QFETCH(QByteArray, method);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, data);
    QFETCH(QString, message);
    QFETCH(QString, code);
    QFETCH(QString, details);
    QFETCH(int, resultStatus);

    Fixture f;
    ScriptedReply reply = ScriptedReply::empty(status);
    reply.body = body;
    if (!contentType.isEmpty())
        reply.headers.append(hdr("Content-Type", contentType));
    f.server.enqueue(reply);
    const RestResult result = run(f.client->restRequest(method, "tasks", {}));

    QCOMPARE(result.status, resultStatus);
    QCOMPARE(bool(result.data), !data.isEmpty());
    if (result.data) {
        const QJsonValue expected = QJsonDocument::fromJson("[" + data + "]").array().first();
        QCOMPARE(*result.data, expected);
    }
    QCOMPARE(result.ok(), message.isNull());
    if (result.error) {
        QCOMPARE(result.error->message, message);
        QCOMPARE(result.error->code, code);
        QCOMPARE(result.error->status, status);
        QCOMPARE(result.error->details.has_value(), !details.isNull());
        if (result.error->details)
            QCOMPARE(*result.error->details, details);
    }
}

void TestBackendClient::transportFailure()
{
    Fixture f;
    f.server.stop();
    const RestResult result = run(f.client->restRequest("POST", "tasks", {}, {}, QJsonObject{}));
    QVERIFY(result.error);
    QVERIFY2(result.error->message.startsWith("ConnectionRefusedError: "),
             qPrintable(result.error->message));
    QCOMPARE(result.error->status, 0);
    QCOMPARE(result.error->code, QString());
    QCOMPARE(result.status, 0);
    QVERIFY(!result.data);
    QVERIFY(f.clock.sleeps().isEmpty()); // a write is never repeated
}

void TestBackendClient::readRetriedUntilAnswer()
{
    Fixture f;
    f.server.enqueue(ScriptedReply::text(503, "busy"));
    f.server.enqueue(ScriptedReply::text(503, "busy"));
    f.server.enqueue(ScriptedReply::json(200, R"([{"id":"t1"}])"));
    const RestResult result = f.get();

    QVERIFY(result.ok());
    QCOMPARE(result.data->toArray().first().toObject().value("id").toString(), QString("t1"));
    const auto& requests = f.server.requests();
    QCOMPARE(requests.size(), 3);
    QVERIFY(!requests[0].hasHeader("X-Retry-Count"));
    QCOMPARE(requests[1].header("X-Retry-Count"), QByteArray("1"));
    QCOMPARE(requests[2].header("X-Retry-Count"), QByteArray("2"));
    QCOMPARE(f.clock.sleeps(), (QList<qint64>{1000, 2000}));
}

void TestBackendClient::retryAfter_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("retryAfter"); // null: no header
    QTest::addColumn<qint64>("wait");

    QTest::newRow("whole seconds") << 503 << QByteArray("3") << qint64(3000);
    QTest::newRow("fraction cut") << 520 << QByteArray("2.9") << qint64(2000);
    QTest::newRow("not a number") << 503 << QByteArray("soon") << qint64(0);
    QTest::newRow("negative") << 503 << QByteArray("-5") << qint64(0);
    QTest::newRow("absent: back-off") << 520 << QByteArray() << qint64(1000);
}

void TestBackendClient::retryAfter()
{
    QFETCH(int, status);
    QFETCH(QByteArray, retryAfter);
    QFETCH(qint64, wait);

    Fixture f;
    ScriptedReply busy = ScriptedReply::text(status, "busy");
    if (!retryAfter.isNull())
        busy.headers.append(hdr("Retry-After", retryAfter));
    f.server.enqueue(busy);
    f.server.enqueue(ScriptedReply::json(200, "[]"));
    QVERIFY(f.get().ok());
    QCOMPARE(f.clock.sleeps(), QList<qint64>{wait});
}

void TestBackendClient::retriesExhausted()
{
    Fixture f;
    for (int i = 0; i < 5; ++i)
        f.server.enqueue(ScriptedReply::json(503, R"({"message":"unavailable","code":"X"})"));
    const RestResult result = f.get();
    QCOMPARE(f.server.requests().size(), 4);
    QCOMPARE(f.server.requests()[3].header("X-Retry-Count"), QByteArray("3"));
    QCOMPARE(f.clock.sleeps(), (QList<qint64>{1000, 2000, 4000}));
    QVERIFY(result.error);
    QCOMPARE(result.error->status, 503);
    QCOMPARE(result.error->message, QString("unavailable"));
}

void TestBackendClient::droppedConnectionRetried()
{
    Fixture f;
    f.server.stop();
    // Three refused connections, then the last repetition also fails: the error stands.
    const RestResult refused = f.get();
    QVERIFY(refused.error);
    QCOMPARE(refused.error->status, 0);
    QCOMPARE(f.clock.sleeps(), (QList<qint64>{1000, 2000, 4000}));

    // Connections dropped before any answer (the network stack may itself resend once or
    // twice): our repetition follows after the back-off and gets the rows.
    Fixture g;
    g.server.setHandler([&g](const auto&) {
        return g.clock.sleeps().isEmpty() ? ScriptedReply::close()
                                          : ScriptedReply::json(200, R"([1])");
    });
    const RestResult result = g.get();
    QVERIFY(result.ok());
    QCOMPARE(result.data->toArray(), QJsonArray{1});
    QCOMPARE(g.clock.sleeps(), QList<qint64>{1000});
    QCOMPARE(g.server.requests().last().header("X-Retry-Count"), QByteArray("1"));
}

void TestBackendClient::writeNotRepeated()
{
    Fixture f;
    f.server.setHandler([](const auto&) { return ScriptedReply::text(503, "busy"); });
    for (const QByteArray method : {"POST", "PATCH", "DELETE"}) {
        f.server.clearRequests();
        const RestResult result = run(f.client->restRequest(method, "tasks", {}));
        QCOMPARE(f.server.requests().size(), 1);
        QVERIFY(result.error);
        QCOMPARE(result.error->status, 503);
    }
    QVERIFY(f.clock.sleeps().isEmpty());
}

void TestBackendClient::functionHeaders()
{
    Fixture f;
    f.server.enqueue(ScriptedReply::json(200, R"({"reply":"hi"})"));
    run(f.client->invokeFunctionRaw("ai-chat", R"({"message":"m","assistantId":null})"));
    const auto& request = f.server.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/functions/v1/ai-chat"));
    QCOMPARE(request.body, QByteArray(R"({"message":"m","assistantId":null})"));
    QCOMPARE(request.header("apikey"), kKey.toUtf8());
    QCOMPARE(request.header("Authorization"), "Bearer " + kKey.toUtf8());
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QVERIFY(!request.hasHeader("Accept-Profile"));
    QVERIFY(!request.hasHeader("Content-Profile"));
    QVERIFY(!request.hasHeader("X-Supabase-Api-Version"));
    QVERIFY(request.header("X-Client-Info").startsWith("velmora-desktop/"));
}

void TestBackendClient::functionResults_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType"); // null: no header
    QTest::addColumn<bool>("relayHeader");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("isJson");

    using K = FunctionResult::Kind;
    QTest::newRow("json reply") << 200 << QByteArray("application/json; charset=utf-8") << false
                                << QByteArray(R"({"reply":"hi"})") << int(K::Success) << true;
    QTest::newRow("text reply") << 200 << QByteArray("text/plain") << false << QByteArray("hi")
                                << int(K::Success) << false;
    QTest::newRow("no content type is text")
        << 200 << QByteArray() << false << QByteArray(R"({"reply":"hi"})") << int(K::Success)
        << false;
    QTest::newRow("relay error on 200")
        << 200 << QByteArray("application/json") << true << QByteArray(R"({"error":"boot"})")
        << int(K::RelayFailure) << false;
    QTest::newRow("relay error on 503") << 503 << QByteArray("application/json") << true
                                        << QByteArray("{}") << int(K::RelayFailure) << false;
    QTest::newRow("status failure keeps body")
        << 500 << QByteArray("application/json") << false
        << QByteArray(R"({"error":"provider down"})") << int(K::StatusFailure) << false;
}

void TestBackendClient::functionResults()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(bool, relayHeader);
    QFETCH(QByteArray, body);
    QFETCH(int, kind);
    QFETCH(bool, isJson);

    Fixture f;
    ScriptedReply reply = ScriptedReply::empty(status);
    reply.body = body;
    if (!contentType.isNull())
        reply.headers.append(hdr("Content-Type", contentType));
    if (relayHeader)
        reply.headers.append(hdr("x-relay-error", "true"));
    f.server.enqueue(reply);
    const FunctionResult result = run(f.client->invokeFunction("ai-chat", {}));

    QCOMPARE(int(result.kind), kind);
    QCOMPARE(result.status, status);
    QCOMPARE(result.isJson, isJson);
    if (result.kind == FunctionResult::Kind::Success) {
        if (isJson)
            QCOMPARE(result.json, QJsonDocument::fromJson(body).object());
        else
            QCOMPARE(result.text, QString::fromUtf8(body));
    } else {
        QCOMPARE(result.body, body);
    }
    QCOMPARE(f.server.requests().size(), 1);
}

void TestBackendClient::functionSendFailure()
{
    Fixture f;
    f.server.stop();
    const FunctionResult result = run(f.client->invokeFunction("ai-chat", {}));
    QCOMPARE(result.kind, FunctionResult::Kind::SendFailure);
    QCOMPARE(result.status, 0);
    QVERIFY(!result.transportError.isEmpty());
    QVERIFY(f.clock.sleeps().isEmpty());
}

QTEST_GUILESS_MAIN(TestBackendClient)
#include "tst_backendclient.moc"
