// The table operations on the wire, against a scripted server: the one request each sends, and
// what each makes of the answers.
#include "backend/backendclient.h"
#include "backend/secretstore.h"
#include "backend/sessionmanager.h"
#include "backend/tables.h"
#include "support/manualclock.h"
#include "support/runtask.h"
#include "support/scriptedserver.h"
#include "support/signedinclient.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTest>

using velmora::testing::run;
using namespace velmora::backend;
using velmora::testing::ManualClock;
using velmora::testing::RecordedRequest;
using velmora::testing::ScriptedReply;
using velmora::testing::ScriptedServer;

namespace {

// Key and token come from the signed-in client itself, so the headers expected below follow the
// credentials that the fixture uses.
const QString kKey = QString::fromLatin1(velmora::testing::SignedInClient::kKey);
const QByteArray kUserToken = velmora::testing::SignedInClient::kUserToken;
const QString kUserId = QStringLiteral("u-1");
// Asks PostgREST for one bare object instead of an array. It then answers with an error unless
// exactly one row matches.
const QByteArray kSingle = "application/vnd.pgrst.object+json";

// A client signed in as user u-1 against the scripted server.
struct Fixture : velmora::testing::SignedInClient
{
    // Dereferences the base's client, so the reference must not be used after the fixture is gone.
    BackendClient& c() { return *client; }
};

// Runs one operation by name with fixed arguments; the answer is whatever the server gives.
void callOperation(BackendClient& c, const QString& name)
{
    // The names are those in the first column of oneRequestPerOperation_data. A new operation
    // needs a branch here and a row there, since an unknown name ends the run in qFatal. Results
    // are dropped because that test looks only at the recorded request.
    if (name == "list_chats")
        run(tables::listChats(c));
    else if (name == "create_chat")
        run(tables::createChat(c, kUserId, "Trip \"plans\" \u00e9"));
    else if (name == "delete_chat")
        run(tables::deleteChat(c, "c-1"));
    else if (name == "list_messages")
        run(tables::listMessages(c, "c-1"));
    else if (name == "add_message")
        run(tables::addMessage(c, "c-1", "user", "Hello,\n  world"));
    else if (name == "list_workforce")
        run(tables::listWorkforce(c, kUserId));
    else if (name == "list_tasks")
        run(tables::listTasks(c, kUserId));
    else if (name == "submit_task")
        run(tables::submitTask(c, kUserId, "a-1", "  Draft the memo  "));
    else if (name == "delete_task")
        run(tables::deleteTask(c, "t-1"));
    else if (name == "load_profile")
        run(tables::loadProfile(c, kUserId));
    else if (name == "list_own_assistants")
        run(tables::listOwnAssistants(c, kUserId));
    else if (name == "update_assistant_context")
        run(tables::updateAssistantContext(c, "a-1", ""));
    else if (name == "update_assistant_details")
        run(tables::updateAssistantDetails(c, "a-1", {"  ", "Editor", "", "Write things", ""}));
    else if (name == "delete_assistant")
        run(tables::deleteAssistant(c, "a-1"));
    else
        qFatal("unknown operation");
}

} // namespace

// Each test function or data row builds its own Fixture, so recorded requests and scripted answers
// do not carry over. Tests about an answer's content queue one reply; those that count requests
// mostly install a handler, which would also answer an unwanted repetition and so let it show in
// the count.
class TestBackendTables : public QObject
{
    Q_OBJECT
private slots:
    void oneRequestPerOperation_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("accept"); // null: not the single-object type
        QTest::addColumn<QByteArray>("prefer"); // null: absent
        QTest::addColumn<QByteArray>("body");   // empty: none

        // Null on purpose. A null QByteArray compares equal to an empty one, so prefer and body
        // can be compared directly, while accept is tested with isNull() to select a different
        // check.
        const QByteArray none;
        QTest::newRow("list_chats")
            << "list_chats" << QByteArray("GET")
            << QByteArray("/rest/v1/quorvane_chats?select=id%2Ctitle%2Ccreated_at"
                          "&order=created_at.desc")
            << none << none << none;
        // The new row is wanted back, hence the Prefer header, the single-object type and
        // select=*. In the body the quotes in the title are escaped, but é stays as its raw UTF-8
        // bytes c3 a9.
        QTest::newRow("create_chat")
            << "create_chat" << QByteArray("POST") << QByteArray("/rest/v1/quorvane_chats?select=*")
            << kSingle << QByteArray("return=representation")
            << QByteArray("{\"user_id\":\"u-1\",\"title\":\"Trip \\\"plans\\\" \xc3\xa9\"}");
        QTest::newRow("delete_chat")
            << "delete_chat" << QByteArray("DELETE")
            << QByteArray("/rest/v1/quorvane_chats?id=eq.c-1") << none << none << none;
        // Messages are asked for oldest first, whereas chats, tasks and own assistants come newest
        // first.
        QTest::newRow("list_messages")
            << "list_messages" << QByteArray("GET")
            << QByteArray("/rest/v1/quorvane_messages?select=role%2Ccontent&chat_id=eq.c-1"
                          "&order=created_at.asc")
            << none << none << none;
        // The line break is escaped in the JSON and the blanks after it are kept. Without a Prefer
        // header the inserted message is not asked for.
        QTest::newRow("add_message")
            << "add_message" << QByteArray("POST") << QByteArray("/rest/v1/quorvane_messages")
            << none << none
            << QByteArray(
                   "{\"chat_id\":\"c-1\",\"role\":\"user\",\"content\":\"Hello,\\n  world\"}");
        // One request brings each workforce row with its assistant nested inside, so no second
        // read is needed. The filter is on the workforce row's user_id, not on the assistant's
        // owner_id.
        QTest::newRow("list_workforce")
            << "list_workforce" << QByteArray("GET")
            << QByteArray("/rest/v1/workforce_items?select=assistants%28id%2Cname%2Cpurpose"
                          "%2Ccategory%2Crole%2Cpersonality%2Ccontext%2Cowner_id%29"
                          "&user_id=eq.u-1")
            << none << none << none;
        // The fixed limit means that just the 50 newest tasks are requested.
        QTest::newRow("list_tasks")
            << "list_tasks" << QByteArray("GET")
            << QByteArray("/rest/v1/tasks?select=id%2Ctitle%2Cstatus%2Coutput%2Cassistant_id"
                          "%2Ccreated_at&user_id=eq.u-1&order=created_at.desc&limit=50")
            << none << none << none;
        // The title is passed as "  Draft the memo  " and goes out without the outer blanks.
        QTest::newRow("submit_task")
            << "submit_task" << QByteArray("POST") << QByteArray("/rest/v1/tasks") << none << none
            << QByteArray("{\"user_id\":\"u-1\",\"assistant_id\":\"a-1\",\"title\":\"Draft the "
                          "memo\"}");
        QTest::newRow("delete_task")
            << "delete_task" << QByteArray("DELETE") << QByteArray("/rest/v1/tasks?id=eq.t-1")
            << none << none << none;
        // The user id is matched against id here, where the workforce and task rows use user_id.
        // The single-object type makes a missing profile an error, see missingProfileIsAnError.
        QTest::newRow("load_profile")
            << "load_profile" << QByteArray("GET")
            << QByteArray("/rest/v1/profiles?select=plan%2Cbilling_cycle%2Cfull_name&id=eq.u-1")
            << kSingle << none << none;
        // Reads the same assistant columns as the workforce query, plus status, but selects by
        // owner_id.
        QTest::newRow("list_own_assistants")
            << "list_own_assistants" << QByteArray("GET")
            << QByteArray("/rest/v1/assistants?select=id%2Cname%2Cpurpose%2Ccategory%2Crole"
                          "%2Cpersonality%2Ccontext%2Cowner_id%2Cstatus&owner_id=eq.u-1"
                          "&order=created_at.desc")
            << none << none << none;
        // The empty context passed by callOperation is sent as null, which clears the column.
        QTest::newRow("update_assistant_context")
            << "update_assistant_context" << QByteArray("PATCH")
            << QByteArray("/rest/v1/assistants?id=eq.a-1") << none << none
            << QByteArray("{\"context\":null}");
        // The name "  " is trimmed to an empty text and stays a text, while the empty personality
        // and category turn into null. All five keys are sent, including those without a value.
        QTest::newRow("update_assistant_details")
            << "update_assistant_details" << QByteArray("PATCH")
            << QByteArray("/rest/v1/assistants?id=eq.a-1") << none << none
            << QByteArray("{\"name\":\"\",\"role\":\"Editor\",\"personality\":null,"
                          "\"purpose\":\"Write things\",\"category\":null}");
        QTest::newRow("delete_assistant")
            << "delete_assistant" << QByteArray("DELETE")
            << QByteArray("/rest/v1/assistants?id=eq.a-1") << none << none << none;
    }
    void oneRequestPerOperation()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, accept);
        QFETCH(QByteArray, prefer);
        QFETCH(QByteArray, body);

        Fixture f;
        // The replies are the least that lets an operation finish. The operations that expect one
        // object are not given a fitting one, which does no harm because their results are not
        // looked at.
        f.server.setHandler([](const RecordedRequest& r) {
            return r.method == "GET" ? ScriptedReply::json(200, "[]") : ScriptedReply::empty(204);
        });
        callOperation(f.c(), operation);

        // Besides ruling out repetitions, this requires that setting up the signed-in client
        // leaves no request in the record. Checking the size first also keeps first() from being
        // called on an empty list.
        QCOMPARE(f.server.requests().size(), 1);
        const auto& r = f.server.requests().first();
        QCOMPARE(r.method, method);
        QCOMPARE(r.target, target);
        // The bytes are compared, not the parsed JSON, so the order of the keys is part of the
        // expectation.
        QCOMPARE(r.body, body);
        QCOMPARE(r.header("apikey"), kKey.toUtf8());
        QCOMPARE(r.header("Authorization"), "Bearer " + kUserToken);
        // Where prefer is null, this passes for a header that is missing or empty.
        QCOMPARE(r.header("Prefer"), prefer);
        if (accept.isNull())
            QVERIFY(r.header("Accept") != kSingle);
        else
            QCOMPARE(r.header("Accept"), accept);
        // The method alone decides the next three headers. DELETE counts as a write, so it is
        // expected to carry Content-Profile and a JSON content type even though its body is empty.
        const bool read = method == "GET";
        QCOMPARE(r.header("Accept-Profile"), read ? QByteArray("public") : QByteArray());
        QCOMPARE(r.header("Content-Profile"), read ? QByteArray() : QByteArray("public"));
        QCOMPARE(r.header("Content-Type"), read ? QByteArray() : QByteArray("application/json"));
    }

    void listsKeepServerOrderAndReduceRows()
    {
        Fixture f;
        // The newer chat comes first, as the request's descending order would deliver it. The
        // client must keep that sequence.
        f.server.enqueue(ScriptedReply::json(200, R"([
            {"id": "c-2", "title": "Newer", "created_at": "2024-05-02T00:00:00+00:00"},
            {"id": "c-1", "title": "Older", "created_at": "2024-05-01T00:00:00+00:00"}])"));
        const auto chats = run(tables::listChats(f.c()));
        QVERIFY(chats.ok());
        QCOMPARE(chats.status, 200);
        // Only id and title are left of each row; created_at served the ordering and is dropped.
        QCOMPARE(chats.data, (QList<ChatSummary>{{"c-2", "Newer"}, {"c-1", "Older"}}));
    }

    void workforceRowsWithoutAssistantStayNone()
    {
        Fixture f;
        // Three shapes in one answer: an assistant with explicit nulls, a row whose assistant is
        // null, and an assistant that lacks most fields. None of them may make the read fail.
        f.server.enqueue(ScriptedReply::json(200, R"([
            {"assistants": {"id": "a-2", "name": "Beta", "purpose": "Sales", "category": null,
                            "role": null, "personality": null, "context": null, "owner_id": "u-9"}},
            {"assistants": null},
            {"assistants": {"id": "a-1", "name": "Alpha", "owner_id": "u-1"}}])"));
        const auto result = run(tables::listWorkforce(f.c(), kUserId));
        QVERIFY(result.ok());
        // The row without an assistant stays in the data as an empty entry, so positions still
        // match the server's rows.
        QCOMPARE(result.data.size(), 3);
        QVERIFY(!result.data[1].assistant);
        // assistantsOf skips the empty entry and keeps the order of the rest: rows 0 and 2 become
        // assistants 0 and 1, which is why a-1's owner is checked at index 1.
        const auto assistants = assistantsOf(result.data);
        QCOMPARE(assistants.size(), 2);
        QCOMPARE(assistants[0].id, "a-2");
        QCOMPARE(assistants[0].purpose, QString("Sales"));
        QCOMPARE(assistants[1].ownerId, "u-1");
    }

    void createChatGivesTheNewRow()
    {
        Fixture f;
        // The answer is a bare object, as requested by the single-object type. Its user_id and
        // created_at are not part of the summary.
        f.server.enqueue(ScriptedReply::json(201, R"({"id": "c-9", "user_id": "u-1",
            "title": "Plan", "created_at": "2024-05-03T00:00:00+00:00"})"));
        const auto created = run(tables::createChat(f.c(), kUserId, "Plan"));
        QVERIFY(created.ok());
        QCOMPARE(created.status, 201);
        QCOMPARE(created.data, (std::optional<ChatSummary>(ChatSummary{"c-9", "Plan"})));
    }

    void createChatRefusedGivesNoRow()
    {
        Fixture f;
        f.server.enqueue(
            ScriptedReply::json(403, R"({"code": "42501", "details": null, "hint": null,
            "message": "new row violates row-level security policy for table quorvane_chats"})"));
        const auto created = run(tables::createChat(f.c(), kUserId, "Plan"));
        QVERIFY(!created.ok());
        // A refused insert leaves the optional empty, so callers need not tell a real chat from a
        // blank one.
        QVERIFY(!created.data);
        // The HTTP status and the database's own code are kept apart: 403 is the server's answer,
        // 42501 comes from the JSON body.
        QCOMPARE(created.error->status, 403);
        QCOMPARE(created.error->code, "42501");
    }

    void missingProfileIsAnError()
    {
        Fixture f;
        // With the single-object type, zero rows are answered with 406 and not with an empty list.
        // A user without a profile row therefore shows up as a failed read, not as a success
        // without data.
        f.server.enqueue(ScriptedReply::json(406, R"({"code": "PGRST116",
            "details": "The result contains 0 rows", "hint": null,
            "message": "Cannot coerce the result to a single JSON object"})"));
        const auto profile = run(tables::loadProfile(f.c(), kUserId));
        QVERIFY(!profile.ok());
        QVERIFY(!profile.data);
        QCOMPARE(profile.status, 406);
        QCOMPARE(profile.error->code, "PGRST116");
        QCOMPARE(profile.error->details, QString("The result contains 0 rows"));
        // A JSON null in the error body gives an absent hint, not an empty text.
        QVERIFY(!profile.error->hint);
    }

    void profileRead()
    {
        Fixture f;
        // A null column must not spoil the read: full_name simply stays without a value while the
        // other two are filled.
        f.server.enqueue(ScriptedReply::json(200, R"({"plan": "business",
            "billing_cycle": "yearly", "full_name": null})"));
        const auto profile = run(tables::loadProfile(f.c(), kUserId));
        QVERIFY(profile.ok());
        QVERIFY(profile.data);
        QCOMPARE(profile.data->plan, QString("business"));
        QCOMPARE(profile.data->billingCycle, QString("yearly"));
        QVERIFY(!profile.data->fullName);
    }

    // Writes give no data; the outcome is in the error alone.
    void writeOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("code");
        // An empty body is a success with either status, because the outcome of a write does not
        // depend on parsing an answer.
        QTest::newRow("201 empty") << 201 << QByteArray() << true << "";
        QTest::newRow("204") << 204 << QByteArray() << true << "";
        QTest::newRow("foreign key")
            << 409
            << QByteArray(R"({"code":"23503","details":"Key is not present.","hint":null,)"
                          R"("message":"insert or update violates foreign key constraint"})")
            << false << "23503";
        // The same 503 would be repeated under the read policy. The body is not JSON, so no code
        // can be taken from it and an empty one is expected; the status still reaches the error.
        QTest::newRow("unavailable, not repeated") << 503 << QByteArray("busy") << false << "";
    }
    void writeOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, code);
        Fixture f;
        // Captures by reference, which holds because run() finishes the request before these
        // locals go out of scope.
        f.server.setHandler([&](const RecordedRequest&) {
            return body.isEmpty() ? ScriptedReply::empty(status)
                                  : ScriptedReply::json(status, body);
        });
        const auto result = run(tables::submitTask(f.c(), kUserId, "a-1", "Draft"));
        QCOMPARE(f.server.requests().size(), 1);
        QCOMPARE(result.ok(), ok);
        QCOMPARE(result.status, status);
        // The error is dereferenced only on failure, since a successful write need not have one.
        if (!ok) {
            QCOMPARE(result.error->status, status);
            QCOMPARE(result.error->code, code);
        }
    }

    void failedReadGivesErrorAndNoRows()
    {
        Fixture f;
        // A 400 is final even for a read, which may be repeated after a 503 or a lost connection;
        // the request count below confirms it.
        f.server.setHandler([](const RecordedRequest&) {
            return ScriptedReply::json(400, R"({"code":"22P02","details":null,"hint":null,)"
                                            R"("message":"invalid input syntax for type uuid"})");
        });
        const auto tasks = run(tables::listTasks(f.c(), kUserId));
        QVERIFY(!tasks.ok());
        // On failure the list is empty, so callers have to look at ok() to tell an error from a
        // user without tasks.
        QVERIFY(tasks.data.isEmpty());
        QCOMPARE(tasks.error->code, "22P02");
        QCOMPARE(f.server.requests().size(), 1);
    }

    // A write that loses its connection is not sent again and fails with status 0.
    void lostConnectionOnWrite_data()
    {
        QTest::addColumn<QString>("operation");
        // One operation for each writing method, as the transport could treat POST, PATCH and
        // DELETE differently.
        QTest::newRow("POST") << "submit_task";
        QTest::newRow("PATCH") << "update_assistant_context";
        QTest::newRow("DELETE") << "delete_task";
    }
    void lostConnectionOnWrite()
    {
        QFETCH(QString, operation);
        Fixture f;
        f.server.setHandler([](const RecordedRequest&) { return ScriptedReply::close(); });
        // The three operations share this result type, so one set of checks serves them all.
        WriteResult result;
        if (operation == "submit_task")
            result = run(tables::submitTask(f.c(), kUserId, "a-1", "Draft"));
        else if (operation == "update_assistant_context")
            result = run(tables::updateAssistantContext(f.c(), "a-1", "Facts"));
        else
            result = run(tables::deleteTask(f.c(), "t-1"));
        QVERIFY(!result.ok());
        QCOMPARE(result.error->status, 0);
        // No server text exists in this case, yet the error must still carry a message.
        QVERIFY(!result.error->message.isEmpty());
        QEXPECT_FAIL("",
                     "QNetworkAccessManager sends a request once more when the connection "
                     "drops before any answer byte; the transport does not prevent it yet",
                     Continue);
        QCOMPARE(f.server.requests().size(), 1);
    }

    // The bodies of assistant updates: empty texts become null; blanks are kept, except around
    // the name, which is trimmed and never null.
    void assistantUpdateBodies_data()
    {
        // QString() is null and selects the details update. A blank text such as "  \n" is not
        // null and is sent as knowledge.
        QTest::addColumn<QString>("context");     // null: a details update
        QTest::addColumn<QStringList>("details"); // name, role, personality, purpose, category
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("knowledge")
            << "Facts" << QStringList() << QByteArray(R"({"context":"Facts"})");
        QTest::newRow("blank knowledge kept")
            << "  \n"
            << QStringList() << QByteArray("{\"context\":\"  \\n\"}");
        QTest::newRow("details, name trimmed")
            << QString() << QStringList{" Nova ", "Editor", "Calm", "Write", "Art"}
            << QByteArray(
                   R"({"name":"Nova","role":"Editor","personality":"Calm","purpose":"Write","category":"Art"})");
        // The same empty input has two outcomes: the name stays "" while the other four become
        // null.
        QTest::newRow("everything cleared")
            << QString() << QStringList{"", "", "", "", ""}
            << QByteArray(
                   R"({"name":"","role":null,"personality":null,"purpose":null,"category":null})");
        // Trimming turns the name " \t " into "". The role "  " is not trimmed, so it is not empty
        // and does not become null.
        QTest::newRow("blank name sent empty, blank role kept")
            << QString() << QStringList{" \t ", "  ", "", "p", ""}
            << QByteArray(
                   R"({"name":"","role":"  ","personality":null,"purpose":"p","category":null})");
    }
    void assistantUpdateBodies()
    {
        QFETCH(QString, context);
        QFETCH(QStringList, details);
        QFETCH(QByteArray, body);
        Fixture f;
        f.server.setHandler([](const RecordedRequest&) { return ScriptedReply::empty(204); });
        // Tests for null and not for empty, because an empty context would be a valid update of
        // its own.
        if (!context.isNull()) {
            QVERIFY(run(tables::updateAssistantContext(f.c(), "a-1", context)).ok());
        } else {
            // Filled by position, so the list must hold five texts in the order of the struct's
            // members. The knowledge rows have an empty list, which is why it is indexed only in
            // this branch.
            const AssistantDetails d{details[0], details[1], details[2], details[3], details[4]};
            QVERIFY(run(tables::updateAssistantDetails(f.c(), "a-1", d)).ok());
        }
        QCOMPARE(f.server.requests().size(), 1);
        // Both kinds of update address the same row in the same way; only the body tells them
        // apart.
        QCOMPARE(f.server.requests().first().target, QByteArray("/rest/v1/assistants?id=eq.a-1"));
        QCOMPARE(f.server.requests().first().body, body);
    }
};

// Provides a QCoreApplication without a GUI, which the network classes need for their event loop.
// Because the Q_OBJECT class is defined in a .cpp, its generated moc code has to be included after
// it.
QTEST_GUILESS_MAIN(TestBackendTables)
#include "tst_backendtables.moc"
