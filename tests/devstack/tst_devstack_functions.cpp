// ai-chat (offline responder, and an OpenAI-compatible provider), and the task worker.
#include "support/devstack/support.h"

#include <QProcess>
#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using dstest::Api;
using dstest::env;
using nlohmann::json;

namespace {
// Rows for this assistant have to be in the database before the tests run: the expected replies
// name it Nova and quote its knowledge.
const std::string kNova = "a0000000-0000-4000-8000-000000000001";

// Lets the kernel pick an unused loopback port and returns its number in host byte order. Nothing
// holds the port once the socket is closed, so the number is a hint for immediate use and not a
// reservation.
int free_port()
{
    // A plain socket, closed again: a server object that never ran would keep its port open.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The braces zero the structure, which leaves sin_port at 0, and binding to port 0 is what
    // makes the kernel choose.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // bind() does not write the chosen port back into addr; without this call the function would
    // return 0.
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}
} // namespace

// The tests talk to the running devstack through one Api object and the demo user's token, which
// initTestCase() fetches before any other slot runs. Slots ending in _data supply the rows for the
// slot of the same name. The last test also starts a second server process, because the provider
// settings are passed in through the environment at launch.
class TestFunctions : public QObject
{
    Q_OBJECT
    Api api;
    // Access token of the demo user, turned into request headers with api.as(demo).
    std::string demo;

    // The headers come from the caller so that refusals() can vary the credentials while path and
    // method stay the same.
    dstest::Reply chat(const std::string& body, const httplib::Headers& h)
    {
        return api.send("POST", "/functions/v1/ai-chat", body, h);
    }

private slots:
    void initTestCase()
    {
        // A sign-in answer without a token yields an empty string here. The check below then
        // fails, and Qt Test skips the test functions when initTestCase() fails, so they do not
        // run with an empty token.
        demo = api.sign_in(env("VELMORA_DEMO_EMAIL"), env("VELMORA_DEMO_PASSWORD"))
                   .value("access_token", "");
        QVERIFY(!demo.empty());
    }

    // Each row pairs a raw request body with fragments that must all occur in the reply. Matching
    // fragments leaves the rest of the wording free to change.
    void offlineReplies_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("expected");
        // This row and the next cover both ways of naming no assistant: an explicit null and a
        // missing member.
        QTest::newRow("general assistant")
            << R"({"message":"How do I plan a garden?","assistantId":null})"
            << QStringList{"You said: \"How do I plan a garden?\""};
        QTest::newRow("assistant id left out")
            << R"({"message":"hello there"})" << QStringList{"hello there"};
        // The count in "(3 notes)" ties this row to the stored knowledge of Nova; adding or
        // removing a note there means changing the text here.
        QTest::newRow("assistant with knowledge")
            << QString::fromStdString(
                   json{{"message", "Which sources should I cite?"}, {"assistantId", kNova}}.dump())
            << QStringList{"Nova (Research Analyst)", "I read my knowledge (3 notes)",
                           "Always cite where a fact comes from."};
        // The draft stands between triple quotes inside the message. The reply must contain it as
        // "Task: fix my resume.", so the instructions around it have to be recognised and left out
        // of the task.
        QTest::newRow("prompt refinement")
            << QString::fromStdString(json{
                   {"message", "You are a prompt-rewriting tool, not an assistant.\n\nDraft to "
                               "rewrite:\n\"\"\"\nfix my resume\n\"\"\""},
                   {"assistantId",
                    nullptr}}.dump())
            << QStringList{"Task: fix my resume."};
    }
    void offlineReplies()
    {
        QFETCH(QString, body);
        QFETCH(QStringList, expected);
        auto r = chat(body.toStdString(), api.as(demo));
        EXPECT_STATUS(r, 200);
        // refusals() and the 502 cases make the same check, so this header stays empty whether the
        // function answers or declines.
        QVERIFY(r.header("x-relay-error").empty());
        QCOMPARE(QString::fromStdString(r.header("Access-Control-Allow-Origin")),
                 QStringLiteral("*"));
        const std::string reply = r.body_json().value("reply", "");
        for (const auto& e : expected)
            QVERIFY2(reply.find(e.toStdString()) != std::string::npos, reply.c_str());
        // Deterministic: the same question gets the same answer.
        QCOMPARE(chat(body.toStdString(), api.as(demo)).body, r.body);
    }

    // The member column names the JSON member that must hold the explanation. The 401 answers come
    // in two shapes: the anon key gets "error", while a missing or forged authorization gets
    // "message". A change that unifies them fails here.
    void refusals_data()
    {
        QTest::addColumn<QString>("auth");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("member");
        QTest::newRow("anon key") << "anon"
                                  << R"({"message":"hi"})" << 401 << "error";
        QTest::newRow("no authorization") << "none"
                                          << R"({"message":"hi"})" << 401 << "message";
        QTest::newRow("forged token") << "forged"
                                      << R"({"message":"hi"})" << 401 << "message";
        QTest::newRow("not json") << "user"
                                  << "{message" << 400 << "error";
        // Three spaces count as empty, so testing the length of the text alone would not be enough
        // for the expected 400.
        QTest::newRow("empty message") << "user"
                                       << R"({"message":"   "})" << 400 << "error";
        QTest::newRow("message not text") << "user"
                                          << R"({"message":42})" << 400 << "error";
        // A malformed id gets the same 404 as the well-formed but unknown id in the next row, not
        // a 400 or a database error.
        QTest::newRow("assistant id not a uuid")
            << "user"
            << R"({"message":"hi","assistantId":"x;--"})" << 404 << "error";
        QTest::newRow("unknown assistant")
            << "user"
            << R"({"message":"hi","assistantId":"a0000000-0000-4000-8000-0000000000ff"})" << 404
            << "error";
    }
    void refusals()
    {
        QFETCH(QString, auth);
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, member);
        // These headers carry the API key without any Authorization, and the "none" rows keep them
        // because no branch below matches. The forged token has plausible claims, with a user id
        // and the authenticated role, but is signed with forty q characters, so the signature is
        // what must get it refused.
        httplib::Headers h = {{"apikey", api.anon_key}};
        if (auth == "anon")
            h = api.as_anon();
        else if (auth == "user")
            h = api.as(demo);
        else if (auth == "forged")
            h = api.as(dstest::sign_token(
                {{"sub", "d0000000-0000-4000-8000-000000000001"}, {"role", "authenticated"}},
                std::string(40, 'q')));
        auto r = chat(body.toStdString(), h);
        EXPECT_STATUS(r, status);
        QVERIFY(r.header("x-relay-error").empty());
        QVERIFY2(r.body_json()[member.toStdString()].is_string(), r.describe().c_str());
    }

    void gatewayPieces()
    {
        // A browser's preflight request carries no credentials, so it has to succeed without a
        // user token. The header list is compared as one string, which makes its order and spacing
        // part of the expectation.
        auto pre = api.send("OPTIONS", "/functions/v1/ai-chat", "");
        EXPECT_STATUS(pre, 200);
        QCOMPARE(QString::fromStdString(pre.header("Access-Control-Allow-Headers")),
                 QStringLiteral("authorization, x-client-info, apikey, content-type"));
        // A signed-in user is used here so that the 404 comes from the function name and not from
        // missing credentials.
        auto unknown = api.send("POST", "/functions/v1/no-such-function", "{}", api.as(demo));
        EXPECT_STATUS(unknown, 404);
        QCOMPARE(unknown.body_json()["code"], json("NOT_FOUND"));
    }

    void workerCompletesASubmittedTask()
    {
        // A new account for every run means the query by user id below finds just the one task
        // inserted here.
        auto up = api.send(
            "POST", "/auth/v1/signup",
            json{{"email", dstest::unique_email("worker")}, {"password", "secret-123"}}.dump(),
            api.auth_headers());
        EXPECT_STATUS(up, 200);
        const std::string token = up.body_json()["access_token"];
        const std::string uid = up.body_json()["user"]["id"];
        auto sent = api.send(
            "POST", "/rest/v1/tasks",
            json{{"user_id", uid}, {"assistant_id", kNova}, {"title", "Compare three note apps"}}
                .dump(),
            api.as(token));
        EXPECT_STATUS(sent, 201);
        json task;
        // 300 rounds with a 200 ms pause make 60 seconds, plus the time of the requests. Running
        // out of rounds is not an error in itself; the comparison after the loop then fails and
        // shows the last status.
        for (int i = 0; i < 300; ++i) { // polls for up to a minute; normally done at once
            auto r =
                api.get("/rest/v1/tasks?select=status%2Coutput&user_id=eq." + uid, api.as(token));
            task = r.body_json()[0];
            if (task["status"] == "done")
                break;
            QTest::qWait(200);
        }
        // QCOMPARE leaves the test on failure, so output is converted only for a finished task.
        // Converting a JSON null to a string would throw.
        QCOMPARE(task["status"], json("done"));
        const std::string output = task["output"];
        QVERIFY2(output.find("Compare three note apps") != std::string::npos, output.c_str());
        QVERIFY2(output.find("Nova") != std::string::npos, output.c_str());
        // Three line breaks mean at least four lines when the last one has no break, so a one-line
        // output does not pass.
        QVERIFY(std::count(output.begin(), output.end(), '\n') >= 3);
    }

    void openAiCompatibleProvider()
    {
        // A stand-in provider that records what it was asked.
        httplib::Server provider;
        // The handler runs on a thread of the HTTP server while the test reads seen on its own, so
        // both sides take this mutex.
        std::mutex seen_mutex;
        json seen;
        provider.Post(
            "/v1/chat/completions", [&](const httplib::Request& req, httplib::Response& res) {
                // With exceptions turned off, a body that is not JSON gives a discarded value
                // instead of throwing inside the handler.
                json body = json::parse(req.body, nullptr, false);
                {
                    std::lock_guard lock(seen_mutex);
                    // Each request overwrites the previous one, so seen has to be inspected before
                    // the "fail" and "garbage" messages are sent.
                    seen = {{"auth", req.get_header_value("Authorization")}, {"body", body}};
                }
                // Fixes the order the server must use: the system prompt at index 0 and the user's
                // text at index 1. That text also selects the behaviour: "fail" gives a 500,
                // "garbage" a successful status with HTML, and other text is echoed in a valid
                // completion.
                const std::string user = body["messages"][1]["content"];
                if (user == "fail")
                    res.status = 500;
                else if (user == "garbage")
                    res.set_content("<html>", "text/html");
                else
                    res.set_content(
                        json{{"choices",
                              {{{"message",
                                 {{"role", "assistant"}, {"content", "provider: " + user}}}}}}}
                            .dump(),
                        "application/json");
            });
        // Binding before the thread starts makes the port known in time for the server's
        // environment below.
        const int provider_port = provider.bind_to_any_port("127.0.0.1");
        std::thread provider_thread([&] { provider.listen_after_bind(); });
        // Runs on early returns from failed checks too. Destroying a thread that is still joinable
        // would terminate the whole test program.
        auto stop_provider = qScopeGuard([&] {
            provider.stop();
            provider_thread.join();
        });

        const int port = free_port();
        QProcess server;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // The second server shares the database, so the demo user and Nova exist there as well. It
        // must also accept the token issued by the first server, since the test does not sign in
        // again.
        e.insert("VELMORA_DEVSTACK_DB", QString::fromStdString(env("VELMORA_PG_URI")));
        e.insert("VELMORA_DEVSTACK_PORT", QString::number(port));
        e.insert("VELMORA_WORKER", "0");
        // The trailing slash is part of the test: the provider answers /v1/chat/completions, so
        // joining the paths with a doubled slash would miss the route.
        e.insert("VELMORA_AI_BASE_URL",
                 "http://127.0.0.1:" + QString::number(provider_port) + "/v1/");
        e.insert("VELMORA_AI_API_KEY", "provider-key");
        e.insert("VELMORA_AI_MODEL", "test-model");
        server.setProcessEnvironment(e);
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(VELMORA_DEVSTACK_BIN, {"serve"});
        QVERIFY(server.waitForStarted());
        // Declared after stop_provider and therefore run before it: the server goes down while its
        // provider still exists. Ending the process here also keeps the QProcess destructor from
        // having to kill it.
        auto stop_server = qScopeGuard([&] {
            server.terminate();
            server.waitForFinished(10000);
        });
        Api online("http://127.0.0.1:" + std::to_string(port), api.anon_key);
        // waitForStarted() tells that the process was launched, not that it listens yet, so
        // /health is polled for up to 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(online.get("/health").status == 200, 20000);

        auto ok =
            online.send("POST", "/functions/v1/ai-chat",
                        json{{"message", "hello"}, {"assistantId", kNova}}.dump(), online.as(demo));
        EXPECT_STATUS(ok, 200);
        QCOMPARE(ok.body_json()["reply"], json("provider: hello"));
        {
            std::lock_guard lock(seen_mutex);
            QCOMPARE(seen["auth"], json("Bearer provider-key"));
            QCOMPARE(seen["body"]["model"], json("test-model"));
            const std::string system = seen["body"]["messages"][0]["content"];
            // Both the assistant's name and text stored with it must reach the provider in the
            // system prompt.
            QVERIFY2(system.find("You are Nova") != std::string::npos, system.c_str());
            QVERIFY2(system.find("Prefer primary sources") != std::string::npos, system.c_str());
        }
        // An error status and an unreadable success from the provider must look alike to the
        // client: a 502 with a non-empty "error".
        for (const char* bad : {"fail", "garbage"}) {
            auto r = online.send("POST", "/functions/v1/ai-chat", json{{"message", bad}}.dump(),
                                 online.as(demo));
            EXPECT_STATUS(r, 502);
            QVERIFY(r.header("x-relay-error").empty());
            QVERIFY(!r.body_json().value("error", "").empty());
        }
    }
};

QTEST_GUILESS_MAIN(TestFunctions)
#include "tst_devstack_functions.moc"
