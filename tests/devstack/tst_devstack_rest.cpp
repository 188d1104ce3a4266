// REST semantics as the client relies on them: embeds, single objects, representation, 204s,
// ordering and limits, profile headers, and row-level security deciding.
#include "support/devstack/support.h"

using dstest::Api;
using dstest::env;
using nlohmann::json;

namespace {
// Has to be the id of the account that initTestCase signs in. With another id, the duplicate
// workforce row would be an insert for someone else and no longer a test of the unique constraint.
const std::string kDemoId = "d0000000-0000-4000-8000-000000000001";
// Sent as Accept, this asks for one bare object in place of an array. The request then fails with
// 406 unless exactly one row results.
const char* kSingle = "application/vnd.pgrst.object+json";
} // namespace

// Sends requests to the REST endpoint and checks status, headers and body as a client would see
// them. initTestCase gets two tokens that the other slots share: user() builds headers for the
// demo account, fresh() for an account created in this run. Writes that should succeed go through
// fresh(); those sent as the demo user are expected to be refused, so the seeded rows stay as they
// are. Rows of the fresh account can stay behind for later slots, whose checks must allow for
// them.
class TestRest : public QObject
{
    Q_OBJECT
    Api api;
    std::string token; // the demo user: reads only, so other tests see the demo data as seeded
    std::string fresh_token; // a user of this test's own for writes
    // Goes into the user_id and owner_id columns of the rows this test inserts, and has to match
    // fresh_token.
    std::string fresh_id;

    // The extra headers are added, not swapped in: httplib keeps headers in a multimap, so a name
    // that api.as() has already set would be sent twice.
    httplib::Headers user(std::initializer_list<std::pair<std::string, std::string>> extra = {})
    {
        auto h = api.as(token);
        for (const auto& [k, v] : extra)
            h.emplace(k, v);
        return h;
    }

private slots:
    // If this slot fails, Qt Test runs none of the others, so they can count on both tokens being
    // there. A refused sign-in shows up as an empty string, because value() falls back to "".
    void initTestCase()
    {
        token = api.sign_in(env("VELMORA_DEMO_EMAIL"), env("VELMORA_DEMO_PASSWORD"))
                    .value("access_token", "");
        QVERIFY(!token.empty());
        auto up = api.send(
            "POST", "/auth/v1/signup",
            json{{"email", dstest::unique_email("rest")}, {"password", "secret-123"}}.dump(),
            api.auth_headers());
        EXPECT_STATUS(up, 200);
        // Needs an instance with e-mail autoconfirm. Without it, sign-up answers 200 with the bare
        // user record and no access_token, and this conversion to a string would throw.
        fresh_token = up.body_json()["access_token"];
        fresh_id = up.body_json()["user"]["id"];
    }

    // Stands among the slots but is not run as a test: Qt Test calls only private slots that
    // return void and take no arguments.
    httplib::Headers fresh(std::initializer_list<std::pair<std::string, std::string>> extra = {})
    {
        auto h = api.as(fresh_token);
        for (const auto& [k, v] : extra)
            h.emplace(k, v);
        return h;
    }

    void workforceEmbedsEachAssistantAsAnObject()
    {
        // Decoded, the select reads assistants(id,name,...,owner_id), with eight columns inside
        // the brackets. Nothing else is selected, so each row has the single key "assistants".
        auto r = api.get("/rest/v1/workforce_items?select=assistants%28id%2Cname%2Cpurpose%2C"
                         "category%2Crole%2Cpersonality%2Ccontext%2Cowner_id%29&user_id=eq." +
                             kDemoId,
                         user({{"Accept-Profile", "public"}}));
        EXPECT_STATUS(r, 200);
        QCOMPARE(QString::fromStdString(r.header("Content-Type")),
                 QStringLiteral("application/json; charset=utf-8"));
        json rows = r.body_json();
        QCOMPARE(rows.size(), std::size_t(3));
        std::set<std::string> names;
        for (const auto& row : rows) {
            QCOMPARE(row.size(), std::size_t(1));
            // A workforce item points to one assistant, so the embed is an object; an array of one
            // would break a client that reads its fields directly.
            QVERIFY(row["assistants"].is_object());
            QCOMPARE(row["assistants"].size(), std::size_t(8));
            names.insert(row["assistants"]["name"]);
        }
        // Compared as a set because the query asks for no order.
        QCOMPARE(names, (std::set<std::string>{"Atlas", "Nova", "Quill"}));
        // Three rows are numbered 0 to 2. The star stands for the total, which is not counted
        // unless the request asks for it.
        QCOMPARE(QString::fromStdString(r.header("Content-Range")), QStringLiteral("0-2/*"));
    }

    void embedOfAMissingRowIsNull()
    {
        // A task outlives its assistant; its embed is then null.
        auto a = api.send("POST", "/rest/v1/assistants?select=*",
                          json{{"name", "Temp"}, {"owner_id", fresh_id}}.dump(),
                          fresh({{"Prefer", "return=representation"}, {"Accept", kSingle}}));
        // The two headers work together: return=representation sends the new row back, and kSingle
        // takes it out of its array, so "id" can be read straight from the body.
        EXPECT_STATUS(a, 201);
        const std::string aid = a.body_json()["id"];
        auto t =
            api.send("POST", "/rest/v1/tasks?select=id",
                     json{{"user_id", fresh_id}, {"assistant_id", aid}, {"title", "orphan"}}.dump(),
                     fresh({{"Prefer", "return=representation"}, {"Accept", kSingle}}));
        EXPECT_STATUS(t, 201);
        // The order matters: the task has to be created while the assistant exists. The delete
        // must then go through in spite of the task that refers to it.
        EXPECT_STATUS(api.send("DELETE", "/rest/v1/assistants?id=eq." + aid, "", fresh()), 204);
        auto r = api.get("/rest/v1/tasks?select=title%2Cassistants%28name%29&id=eq." +
                             t.body_json()["id"].get<std::string>(),
                         fresh());
        EXPECT_STATUS(r, 200);
        // The task itself is still listed. An embed that finds nothing doesn't drop the outer row.
        QCOMPARE(r.body_json(), json::parse(R"([{"title":"orphan","assistants":null}])"));
    }

    void singleObject_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("details");
        QTest::newRow("one row") << QString::fromStdString(
                                        "profiles?select=plan%2Cbilling_cycle%2Cfull_name&id=eq." +
                                        kDemoId)
                                 << 200 << "";
        QTest::newRow("no row") << "profiles?select=plan&id=eq.d0000000-0000-4000-8000-000000000002"
                                << 406 << "The result contains 0 rows";
        // Decoded, the filter is id=in.(...0001,...0002). Both rows are visible to the demo user,
        // which gives the 2 in the details text.
        QTest::newRow("many rows") << "assistants?select=id&id=in.%28a0000000-0000-4000-8000-"
                                      "000000000001%2Ca0000000-0000-4000-8000-000000000002%29"
                                   << 406 << "The result contains 2 rows";
    }
    void singleObject()
    {
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(QString, details);
        auto r = api.get("/rest/v1/" + query.toStdString(), user({{"Accept", kSingle}}));
        EXPECT_STATUS(r, status);
        json b = r.body_json();
        if (status == 200) {
            QCOMPARE(b, json::parse(
                            R"({"plan":"pro","billing_cycle":"monthly","full_name":"Demo User"})"));
            return;
        }
        // None and too many share the status, the code and the message; only details tells them
        // apart, by the row count.
        QCOMPARE(b["code"], json("PGRST116"));
        QCOMPARE(QString::fromStdString(b["details"]), details);
        QVERIFY(b["hint"].is_null());
        QCOMPARE(b["message"], json("Cannot coerce the result to a single JSON object"));
    }

    void chatLifecycle()
    {
        auto created = api.send("POST", "/rest/v1/quorvane_chats?select=*",
                                json{{"user_id", fresh_id}, {"title", "Rest test chat"}}.dump(),
                                fresh({{"Prefer", "return=representation"},
                                       {"Accept", kSingle},
                                       {"Content-Profile", "public"}}));
        EXPECT_STATUS(created, 201);
        json chat = created.body_json();
        QVERIFY(chat.is_object());
        QCOMPARE(chat["title"], json("Rest test chat"));
        QCOMPARE(chat["user_id"], json(fresh_id));
        QVERIFY(chat["created_at"].is_string());
        const std::string id = chat["id"];
        // Each message is a request of its own, sent in order, so that sorting by created_at can
        // be compared with the order of sending.
        for (const auto& [role, text] :
             {std::pair{"user", "first"}, {"assistant", "second"}, {"user", "third"}}) {
            auto m =
                api.send("POST", "/rest/v1/quorvane_messages",
                         json{{"chat_id", id}, {"role", role}, {"content", text}}.dump(), fresh());
            EXPECT_STATUS(m, 201);
            // Without a Prefer header an insert answers 201 and sends no row back.
            QVERIFY(m.body.empty());
        }
        auto list = api.get("/rest/v1/quorvane_messages?select=role%2Ccontent&chat_id=eq." + id +
                                "&order=created_at.asc",
                            fresh());
        EXPECT_STATUS(list, 200);
        QCOMPARE(list.body_json(), json::parse(R"([{"role":"user","content":"first"},
            {"role":"assistant","content":"second"},{"role":"user","content":"third"}])"));
        auto newest =
            api.get("/rest/v1/quorvane_chats?select=id%2Ctitle%2Ccreated_at&order=created_at.desc",
                    fresh());
        // The query has no user filter. It relies on the fresh user seeing no chat newer than the
        // one just made.
        QCOMPARE(newest.body_json()[0]["id"], json(id));
        // Deleting the chat takes its messages with it.
        auto del = api.send("DELETE", "/rest/v1/quorvane_chats?id=eq." + id, "", fresh());
        EXPECT_STATUS(del, 204);
        QVERIFY(del.body.empty());
        // Asked of the database directly: over REST an empty list could also mean that the
        // messages are merely hidden from the caller.
        auto conn = dstest::db();
        pqxx::read_transaction tx(*conn);
        QCOMPARE(tx.exec_params("select count(*) from public.quorvane_messages where chat_id = $1",
                                id)[0][0]
                     .as<int>(),
                 0);
    }

    void updatesAnswer204OrTheRows()
    {
        auto own =
            api.send("POST", "/rest/v1/assistants?select=id",
                     json{{"name", "Atlas"}, {"owner_id", fresh_id}, {"context", "x"}}.dump(),
                     fresh({{"Prefer", "return=representation"}, {"Accept", kSingle}}));
        EXPECT_STATUS(own, 201);
        const std::string atlas = own.body_json()["id"];
        // A JSON null clears the column. Without a Prefer header the answer is 204, which doesn't
        // say how many rows were changed.
        auto plain =
            api.send("PATCH", "/rest/v1/assistants?id=eq." + atlas, R"({"context":null})", fresh());
        EXPECT_STATUS(plain, 204);
        // In a PATCH, select picks the columns of the returned rows, not those that are written.
        // Without kSingle the one row still comes in an array.
        auto rows = api.send(
            "PATCH", "/rest/v1/assistants?id=eq." + atlas + "&select=name%2Ccontext",
            R"({"context":"Ships on Thursdays."})", fresh({{"Prefer", "return=representation"}}));
        EXPECT_STATUS(rows, 200);
        QCOMPARE(rows.body_json(),
                 json::parse(R"([{"name":"Atlas","context":"Ships on Thursdays."}])"));
        // Reads the row again, since the answer to the PATCH alone would not prove that the value
        // was stored.
        auto stored = api.get("/rest/v1/assistants?select=context&id=eq." + atlas, fresh());
        QCOMPARE(stored.body_json()[0]["context"], json("Ships on Thursdays."));
        // A row the caller may not change: nothing happens, and it is still no error.
        auto hidden =
            api.send("PATCH", "/rest/v1/assistants?id=eq.a0000000-0000-4000-8000-000000000001",
                     R"({"name":"Hijacked"})", fresh());
        EXPECT_STATUS(hidden, 204);
        // The 204 looks the same whether a row changed or not, so the name is read back. The fresh
        // user may read this assistant, just not change it.
        auto nova = api.get(
            "/rest/v1/assistants?select=name&id=eq.a0000000-0000-4000-8000-000000000001", fresh());
        QCOMPARE(nova.body_json()[0]["name"], json("Nova"));
    }

    void orderAndLimit()
    {
        // One request with an array body inserts all 60 rows. That is more than the limit of 50
        // below, so the limit has to cut something off; the orphan task left by an earlier slot
        // doesn't disturb this.
        json batch = json::array();
        for (int i = 0; i < 60; ++i)
            batch.push_back({{"user_id", fresh_id}, {"title", "bulk " + std::to_string(i)}});
        // Inserted without an assistant: the worker still completes them, which is fine here.
        EXPECT_STATUS(api.send("POST", "/rest/v1/tasks", batch.dump(), fresh()), 201);
        auto r = api.get("/rest/v1/tasks?select=id%2Ctitle%2Cstatus%2Coutput%2Cassistant_id%2C"
                         "created_at&user_id=eq." +
                             fresh_id + "&order=created_at.desc&limit=50",
                         fresh());
        EXPECT_STATUS(r, 200);
        json rows = r.body_json();
        QCOMPARE(rows.size(), std::size_t(50));
        // Equal times are allowed, because rows from one insert can share a timestamp. Comparing
        // as text works since the timestamps are ISO strings written the same way.
        for (std::size_t i = 1; i < rows.size(); ++i)
            QVERIFY(rows[i - 1]["created_at"].get<std::string>() >=
                    rows[i]["created_at"].get<std::string>());
        QCOMPARE(QString::fromStdString(r.header("Content-Range")), QStringLiteral("0-49/*"));
        auto none = api.get("/rest/v1/tasks?select=id&title=eq.nothing-like-this", fresh());
        QCOMPARE(none.body, std::string("[]"));
        // With no rows there is no first or last index, so the range is a star as well.
        QCOMPARE(QString::fromStdString(none.header("Content-Range")), QStringLiteral("*/*"));
    }

    void profileHeaders_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("header");
        QTest::newRow("read") << "GET"
                              << "Accept-Profile";
        QTest::newRow("write") << "POST"
                               << "Content-Profile";
    }
    void profileHeaders()
    {
        QFETCH(QString, method);
        QFETCH(QString, header);
        // The auth schema is not offered over REST. Reads name their schema in Accept-Profile and
        // writes in Content-Profile, so each header is tried with its own method; the 406 also
        // means that the POST leaves no chat behind.
        auto h = user({{header.toStdString(), "auth"}});
        auto r = method == "GET"
                     ? api.get("/rest/v1/quorvane_chats", h)
                     : api.send("POST", "/rest/v1/quorvane_chats", R"({"title":"x"})", h);
        EXPECT_STATUS(r, 406);
        QCOMPARE(r.body_json()["code"], json("PGRST106"));
    }

    void rowLevelSecurityDecides_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("anon");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // Being the owner is not enough: the demo user can read this profile but may not set its
        // plan. 42501 is the PostgreSQL code for insufficient privilege.
        QTest::newRow("user writes own profile")
            << "PATCH" << QString::fromStdString("/rest/v1/profiles?id=eq." + kDemoId)
            << R"({"plan":"enterprise"})" << false << 403 << "42501";
        QTest::newRow("user sets a task's status")
            << "POST"
            << "/rest/v1/tasks"
            << QString::fromStdString(
                   json{{"user_id", kDemoId}, {"title", "t"}, {"status", "done"}}.dump())
            << false << 403 << "42501";
        // The same database code as in the rows above, but 401 in place of 403, because the caller
        // has not signed in.
        QTest::newRow("anon reads tasks") << "GET"
                                          << "/rest/v1/tasks"
                                          << "" << true << 401 << "42501";
        // Four ids are asked for and two names come back. Rows that the policy hides are left out
        // without an error, hence the 200.
        QTest::newRow("anon sees published assistants only")
            << "GET"
            << "/rest/v1/"
               "assistants?select=name&order=name&id=in.%28a0000000-0000-4000-8000-000000000001%2C"
               "a0000000-0000-4000-8000-000000000003%2Ca0000000-0000-4000-8000-000000000004%2C"
               "a0000000-0000-4000-8000-000000000005%29"
            << "" << true << 200 << "";
        // Nova is already in the demo user's workforce, so the insert passes the policy and then
        // hits the unique constraint: 23505, answered as 409.
        QTest::newRow("duplicate workforce row")
            << "POST"
            << "/rest/v1/workforce_items"
            << QString::fromStdString(json{{"user_id", kDemoId},
                                           {"assistant_id", "a0000000-0000-4000-8000-000000000001"}}
                                          .dump())
            << false << 409 << "23505";
        // The policy on new rows is checked before the foreign key, so a chat that doesn't exist
        // gives the same refusal as one the caller may not use.
        QTest::newRow("message for a missing chat")
            << "POST"
            << "/rest/v1/quorvane_messages"
            << R"({"chat_id":"e0000000-0000-4000-8000-0000000000ff","role":"user","content":"x"})"
            << false << 403 << "42501";
    }
    void rowLevelSecurityDecides()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(bool, anon);
        QFETCH(int, status);
        QFETCH(QString, code);
        auto h = anon ? api.as_anon() : user();
        auto r = method == "GET"
                     ? api.get(path.toStdString(), h)
                     : api.send(method.toStdString(), path.toStdString(), body.toStdString(), h);
        EXPECT_STATUS(r, status);
        // Only the row about published assistants expects 200, so its body can be written out
        // here.
        if (status == 200) {
            QCOMPARE(r.body_json(), json::parse(R"([{"name":"Atlas"},{"name":"Nova"}])"));
            return;
        }
        json b = r.body_json();
        QCOMPARE(QString::fromStdString(b["code"]), code);
        // details and hint must be present but may be null, so only their keys are checked.
        QVERIFY(b["message"].is_string() && b.contains("details") && b.contains("hint"));
    }
};

QTEST_GUILESS_MAIN(TestRest)
#include "tst_devstack_rest.moc"
