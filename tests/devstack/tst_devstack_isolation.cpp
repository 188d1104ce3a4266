// Two users: B (the second demo user) neither reads nor changes what belongs to A (the demo user).
#include "support/devstack/support.h"

using dstest::Api;
using dstest::env;
using nlohmann::json;

namespace {
// These ids belong to rows that must be in the database beforehand; the tests refer to them but do
// not create them.
const std::string kA = "d0000000-0000-4000-8000-000000000001";
const std::string kAChat = "e0000000-0000-4000-8000-000000000001";
const std::string kATask = "c0000000-0000-4000-8000-000000000001";
const std::string kADraft = "a0000000-0000-4000-8000-000000000004";     // Sketch, not published
const std::string kAPublished = "a0000000-0000-4000-8000-000000000003"; // Atlas
} // namespace

// Every test compares two views of the same data. Reads are made as A and as B, so that an empty
// answer for B means something. Writes are made as B, with a snapshot of A's rows taken directly
// from the database before and after. The snapshot is needed because an update or delete that
// matches no row still reports success.
class TestIsolation : public QObject
{
    Q_OBJECT
    Api api;
    // Access tokens of the two users, both fetched once in initTestCase().
    std::string a, b;

    // Every row of A's that the database holds, as A sees it and as the owner of the data.
    std::string snapshot_of_a()
    {
        // Joins whole rows, cast to text, into one string, so a change in any column of these four
        // tables shows up as a difference. Sorting by id keeps the string stable between calls,
        // and concat_ws skips a table without matching rows instead of turning the result into
        // null. Tasks are limited to ids starting with c0000000, so others that A may have do not
        // matter.
        auto conn = dstest::db();
        pqxx::read_transaction tx(*conn);
        return tx
            .exec_params(
                "select concat_ws('|', "
                "(select string_agg(c::text, ',' order by c.id) from public.quorvane_chats c where "
                "user_id = $1), "
                "(select string_agg(m::text, ',' order by m.id) from public.quorvane_messages m "
                "join public.quorvane_chats c on c.id = m.chat_id where c.user_id = $1), "
                "(select string_agg(t::text, ',' order by t.id) from public.tasks t where user_id "
                "= $1 and id::text like 'c0000000%'), "
                "(select string_agg(s::text, ',' order by s.id) from public.assistants s where "
                "owner_id = $1))",
                kA)[0][0]
            .as<std::string>();
    }

private slots:
    void initTestCase()
    {
        a = api.sign_in(env("VELMORA_DEMO_EMAIL"), env("VELMORA_DEMO_PASSWORD"))
                .value("access_token", "");
        b = api.sign_in(env("VELMORA_SECOND_EMAIL"), env("VELMORA_SECOND_PASSWORD"))
                .value("access_token", "");
        QVERIFY(!a.empty() && !b.empty());
    }

    void bReadsNoneOfAsRows_data()
    {
        // The same query is sent for both users, so it must select something A really has; the
        // test fails if A's list is empty.
        QTest::addColumn<QString>("query");
        QTest::newRow("A's chat by id")
            << QString::fromStdString("quorvane_chats?select=id&id=eq." + kAChat);
        QTest::newRow("A's chats by user")
            << QString::fromStdString("quorvane_chats?select=id&user_id=eq." + kA);
        QTest::newRow("A's messages")
            << QString::fromStdString("quorvane_messages?select=content&chat_id=eq." + kAChat);
        QTest::newRow("A's tasks") << QString::fromStdString("tasks?select=id&user_id=eq." + kA);
        QTest::newRow("A's task by id")
            << QString::fromStdString("tasks?select=id&id=eq." + kATask);
        QTest::newRow("A's draft assistant")
            << QString::fromStdString("assistants?select=id&id=eq." + kADraft);
        QTest::newRow("A's workforce")
            << QString::fromStdString("workforce_items?select=id&user_id=eq." + kA);
        QTest::newRow("A's profile") << QString::fromStdString("profiles?select=plan&id=eq." + kA);
    }
    void bReadsNoneOfAsRows()
    {
        QFETCH(QString, query);
        auto asA = api.get("/rest/v1/" + query.toStdString(), api.as(a));
        auto asB = api.get("/rest/v1/" + query.toStdString(), api.as(b));
        EXPECT_STATUS(asA, 200);
        EXPECT_STATUS(asB, 200);
        QVERIFY2(!asA.body_json().empty(), "A should see the row, or the check proves nothing");
        // B's answer is a plain empty list with status 200, not a refusal: rows of others are
        // filtered out as if they did not exist.
        QCOMPARE(asB.body, std::string("[]"));
    }

    void bsListsHoldOnlyBsRows_data()
    {
        QTest::addColumn<QString>("query");
        // These queries set no condition on the user, so any narrowing has to come from the
        // server.
        QTest::newRow("chats, no filter")
            << "quorvane_chats?select=id%2Cuser_id&order=created_at.desc";
        QTest::newRow("tasks, no filter") << "tasks?select=id%2Cuser_id";
        QTest::newRow("workforce, no filter") << "workforce_items?select=id%2Cuser_id";
    }
    void bsListsHoldOnlyBsRows()
    {
        QFETCH(QString, query);
        auto r = api.get("/rest/v1/" + query.toStdString(), api.as(b));
        EXPECT_STATUS(r, 200);
        // Without this check an empty list would pass, as the loop below would have nothing to
        // compare.
        QVERIFY(!r.body_json().empty());
        for (const auto& row : r.body_json())
            QCOMPARE(row["user_id"], json("d0000000-0000-4000-8000-000000000002"));
    }

    // The rows fall into two kinds. Inserts that break a rule are refused with 403. Updates and
    // deletes get 204 even though they must change nothing, because A's rows are simply not among
    // those B can modify; for them the snapshot comparison is the real test.
    void bChangesNothingOfAs_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("message into A's chat")
            << "POST"
            << "/rest/v1/quorvane_messages"
            << QString::fromStdString(
                   json{{"chat_id", kAChat}, {"role", "user"}, {"content", "hi from B"}}.dump())
            << 403;
        QTest::newRow("task for A") << "POST"
                                    << "/rest/v1/tasks"
                                    << QString::fromStdString(json{
                                           {"user_id", kA},
                                           {"assistant_id", kAPublished},
                                           {"title", "B's work"}}.dump())
                                    << 403;
        QTest::newRow("chat for A")
            << "POST"
            << "/rest/v1/quorvane_chats"
            << QString::fromStdString(json{{"user_id", kA}, {"title", "planted"}}.dump()) << 403;
        QTest::newRow("assistant for A")
            << "POST"
            << "/rest/v1/assistants"
            << QString::fromStdString(json{{"owner_id", kA}, {"name", "planted"}}.dump()) << 403;
        // The body names no user, so the draft assistant is what has to cause the refusal.
        QTest::newRow("A's draft into B's workforce")
            << "POST"
            << "/rest/v1/workforce_items"
            << QString::fromStdString(json{{"assistant_id", kADraft}}.dump()) << 403;
        // The user id is B's own, which leaves the assistant as the one thing wrong. Checking just
        // the owner of the new task would let this through.
        QTest::newRow("B's task with A's draft assistant")
            << "POST"
            << "/rest/v1/tasks"
            << QString::fromStdString(json{
                   {"user_id", "d0000000-0000-4000-8000-000000000002"},
                   {"assistant_id", kADraft},
                   {"title", "x"}}.dump())
            << 403;
        // Being published gives B no right to write: this update and the delete further down must
        // both leave the assistant as it was.
        QTest::newRow("update A's published assistant")
            << "PATCH" << QString::fromStdString("/rest/v1/assistants?id=eq." + kAPublished)
            << R"({"context":"overwritten by B"})" << 204;
        QTest::newRow("update A's draft assistant")
            << "PATCH" << QString::fromStdString("/rest/v1/assistants?id=eq." + kADraft)
            << R"({"name":"B was here"})" << 204;
        QTest::newRow("delete A's assistant")
            << "DELETE" << QString::fromStdString("/rest/v1/assistants?id=eq." + kAPublished) << ""
            << 204;
        QTest::newRow("delete A's chat")
            << "DELETE" << QString::fromStdString("/rest/v1/quorvane_chats?id=eq." + kAChat) << ""
            << 204;
        QTest::newRow("delete A's task")
            << "DELETE" << QString::fromStdString("/rest/v1/tasks?id=eq." + kATask) << "" << 204;
        QTest::newRow("rename A's chat")
            << "PATCH" << QString::fromStdString("/rest/v1/quorvane_chats?id=eq." + kAChat)
            << R"({"title":"mine now"})" << 204;
    }
    void bChangesNothingOfAs()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(int, status);
        // Taken anew for each row, so a change made by one row is not blamed on the next.
        const std::string before = snapshot_of_a();
        auto r = api.send(method.toStdString(), path.toStdString(), body.toStdString(), api.as(b));
        EXPECT_STATUS(r, status);
        // 42501 is PostgreSQL's code for insufficient privilege. Checking it tells a refusal on
        // rights apart from other failures, such as a violated constraint, which has a code of its
        // own.
        if (status == 403)
            QCOMPARE(r.body_json()["code"], json("42501"));
        QCOMPARE(snapshot_of_a(), before);
    }

    void bCannotTalkToAsDraftAssistant()
    {
        // B gets 404, the status the function also gives for an unknown assistant, so the answer
        // does not reveal that the draft exists. A then sends the same body and must get a reply
        // naming Sketch, which proves that the id is right and that B's 404 comes from who is
        // asking.
        const json body = {{"message", "hello"}, {"assistantId", kADraft}};
        auto asB = api.send("POST", "/functions/v1/ai-chat", body.dump(), api.as(b));
        EXPECT_STATUS(asB, 404);
        QVERIFY(asB.body_json()["error"].is_string());
        QVERIFY(asB.header("x-relay-error").empty());
        auto asA = api.send("POST", "/functions/v1/ai-chat", body.dump(), api.as(a));
        EXPECT_STATUS(asA, 200);
        QVERIFY(asA.body_json()["reply"].get<std::string>().find("Sketch") != std::string::npos);
    }
};

QTEST_GUILESS_MAIN(TestIsolation)
#include "tst_devstack_isolation.moc"
