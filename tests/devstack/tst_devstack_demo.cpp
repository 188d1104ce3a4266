// The demo data: what a first run shows, and that loading it again changes nothing.
#include "support/devstack/support.h"

#include <QProcess>

using dstest::Api;
using dstest::env;
using nlohmann::json;

namespace {
// Id of the demo user, used as the owner in the filters below.
const std::string kDemo = "d0000000-0000-4000-8000-000000000001";

// Full text of the rows whose id follows the seed pattern: a letter from a to f, fixed digits,
// then two free digits at the end. c0000000-0000-4000-8000-000000000001 matches, while rows with
// random ids from other tests do not disturb the comparison.
std::string seeded_rows()
{
    auto conn = dstest::db();
    pqxx::read_transaction tx(*conn);
    std::string out;
    for (const char* t : {"assistants", "tasks", "quorvane_chats", "quorvane_messages",
                          "workforce_items", "profiles"})
        out += tx.exec(std::string("select coalesce(string_agg(x::text, ',' order by x::text), '') "
                                   "from public.") +
                       t + " x where x.id::text ~ '^[a-f]0000000-0000-4000-8000-0000000000'")[0][0]
                   .as<std::string>();
    return out;
}
} // namespace

// Reads the seeded data through the REST API as its owner, then runs the seed command again and
// compares the rows directly in the database.
class TestDemo : public QObject
{
    Q_OBJECT
    Api api;
    std::string token;

    // A failed request gives a null json, whose size is 0 and which counts as empty, so the checks
    // below fail instead of passing on missing data.
    json read(const std::string& query)
    {
        auto r = api.get("/rest/v1/" + query, api.as(token));
        return r.status == 200 ? r.body_json() : json();
    }

private slots:
    void initTestCase()
    {
        token = api.sign_in(env("VELMORA_DEMO_EMAIL"), env("VELMORA_DEMO_PASSWORD"))
                    .value("access_token", "");
        QVERIFY(!token.empty());
    }

    void demoUserHasALivingWorkspace()
    {
        QCOMPARE(read("profiles?select=plan%2Cbilling_cycle&id=eq." + kDemo),
                 json::parse(R"([{"plan":"pro","billing_cycle":"monthly"}])"));
        json workforce = read(
            "workforce_items?select=assistants%28name%2Cowner_id%2Cstatus%29&user_id=eq." + kDemo);
        QCOMPARE(workforce.size(), std::size_t(3));
        int own = 0;
        for (const auto& w : workforce) {
            // Adds 1 for each assistant the demo user owns. Of the three in the workforce exactly
            // one is their own; the other two belong to someone else.
            own += w["assistants"]["owner_id"] == kDemo;
            QCOMPARE(w["assistants"]["status"], json("published"));
        }
        QCOMPARE(own, 1);
        json drafts = read("assistants?select=name&status=eq.draft&owner_id=eq." + kDemo);
        QCOMPARE(drafts, json::parse(R"([{"name":"Sketch"}])"));
        // %28 and %29 are the parentheses of the in list. Ordering by created_at fixes which task
        // each index means: the oldest is done and the newest is pending.
        json tasks = read("tasks?select=status%2Coutput&order=created_at.asc&id=in.%28"
                          "c0000000-0000-4000-8000-000000000001%2Cc0000000-0000-4000-8000-"
                          "000000000002%2Cc0000000-0000-4000-8000-000000000003%29");
        QCOMPARE(tasks.size(), std::size_t(3));
        QCOMPARE(tasks[0]["status"], json("done"));
        // The finished task must show output of more than one line.
        QVERIFY(tasks[0]["output"].get<std::string>().find('\n') != std::string::npos);
        QCOMPARE(tasks[1]["status"], json("in_progress"));
        QCOMPARE(tasks[2]["status"], json("pending"));
        json chats = read("quorvane_chats?select=id%2Ctitle&user_id=eq." + kDemo);
        QCOMPARE(chats.size(), std::size_t(2));
        for (const auto& c : chats)
            QVERIFY(!read("quorvane_messages?select=role&chat_id=eq." + c["id"].get<std::string>())
                         .empty());
    }

    void secondUserHasDataOfTheirOwn()
    {
        json s = api.sign_in(env("VELMORA_SECOND_EMAIL"), env("VELMORA_SECOND_PASSWORD"));
        auto h = api.as(s["access_token"]);
        // Only asks for at least one row of each kind, as other tests may add data to this
        // account.
        for (const char* q :
             {"quorvane_chats?select=id", "tasks?select=id", "workforce_items?select=id",
              "assistants?select=id&status=eq.draft"}) {
            auto r = api.get(std::string("/rest/v1/") + q, h);
            EXPECT_STATUS(r, 200);
            QVERIFY2(!r.body_json().empty(), q);
        }
    }

    void loadingAgainChangesNothing()
    {
        const std::string before = seeded_rows();
        QProcess seed;
        // Starts from the current environment so the child keeps its paths, then adds the database
        // address and both accounts.
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("VELMORA_DEVSTACK_DB", QString::fromStdString(env("VELMORA_PG_URI")));
        for (const char* k : {"VELMORA_DEMO_EMAIL", "VELMORA_DEMO_PASSWORD", "VELMORA_SECOND_EMAIL",
                              "VELMORA_SECOND_PASSWORD"})
            e.insert(k, QString::fromStdString(env(k)));
        seed.setProcessEnvironment(e);
        seed.setProcessChannelMode(QProcess::ForwardedChannels);
        seed.start(VELMORA_DEVSTACK_BIN, {"seed"});
        // False if the program did not start or ran longer than 60 seconds, so the exit code is
        // read only after a real end.
        QVERIFY(seed.waitForFinished(60000));
        QCOMPARE(seed.exitCode(), 0);
        QCOMPARE(seeded_rows(), before);
        // seeded_rows does not cover the user accounts, so this checks separately that the demo
        // password still works.
        QVERIFY(api.sign_in(env("VELMORA_DEMO_EMAIL"), env("VELMORA_DEMO_PASSWORD"))
                    .contains("access_token"));
    }
};

QTEST_GUILESS_MAIN(TestDemo)
#include "tst_devstack_demo.moc"
