// ask_assistant and refine_prompt on the wire, against a scripted server: what they send and the
// reply they make of every kind of answer.
#include "backend/airelay.h"
#include "backend/backendclient.h"
#include "backend/secretstore.h"
#include "backend/sessionmanager.h"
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
using velmora::testing::Headers;
using velmora::testing::RecordedRequest;
using velmora::testing::ScriptedReply;
using velmora::testing::ScriptedServer;

namespace {

const QString kKey = QString::fromLatin1(velmora::testing::SignedInClient::kKey);
const QByteArray kUserToken = velmora::testing::SignedInClient::kUserToken;
const QString kUnreachable = "Sorry, I couldn't reach the AI provider just now. Please try again.";
const QString kUnexpected = "Something went wrong reaching your AI assistant. Please try again.";
const QString kRefineFailed = "Couldn't refine that prompt. Please try again.";

// A client signed in as user u-1 against the scripted server.
using Fixture = velmora::testing::SignedInClient;

const Headers kRelayError{{"x-relay-error", "true"}};

} // namespace

class TestBackendAiRelay : public QObject
{
    Q_OBJECT
private slots:
    void askSendsOnePost_data()
    {
        QTest::addColumn<std::optional<QString>>("assistantId");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("general assistant")
            << std::optional<QString>()
            << QByteArray("{\"message\":\"Hi \\\"there\\\"\\n\",\"assistantId\":null}");
        QTest::newRow("one assistant")
            << std::optional<QString>("a-7")
            << QByteArray("{\"message\":\"Hi \\\"there\\\"\\n\",\"assistantId\":\"a-7\"}");
    }
    void askSendsOnePost()
    {
        QFETCH(std::optional<QString>, assistantId);
        QFETCH(QByteArray, body);
        Fixture f;
        f.server.enqueue(ScriptedReply::json(200, R"({"reply":"Hello"})"));
        const auto reply = run(airelay::askAssistant(*f.client, "Hi \"there\"\n", assistantId));
        QCOMPARE(reply, AiReply::fromText("Hello"));

        QCOMPARE(f.server.requests().size(), 1);
        const auto& r = f.server.requests().first();
        QCOMPARE(r.method, "POST");
        QCOMPARE(r.target, "/functions/v1/ai-chat");
        QCOMPARE(r.body, body);
        QCOMPARE(r.header("Content-Type"), "application/json");
        QCOMPARE(r.header("apikey"), kKey.toUtf8());
        QCOMPARE(r.header("Authorization"), "Bearer " + kUserToken);
    }

    void answers_data()
    {
        QTest::addColumn<ScriptedReply>("answer");
        QTest::addColumn<AiReply>("reply");

        QTest::newRow("reply") << ScriptedReply::json(200, R"({"reply":"Four."})")
                               << AiReply::fromText("Four.");
        QTest::newRow("empty reply")
            << ScriptedReply::json(200, R"({"reply":""})") << AiReply::fromText("");
        QTest::newRow("no reply member")
            << ScriptedReply::json(200, R"({"ok":true})") << AiReply::fromText("");
        QTest::newRow("reply not text")
            << ScriptedReply::json(200, R"({"reply":42})") << AiReply::fromText("");
        QTest::newRow("array answer")
            << ScriptedReply::json(200, R"([{"reply":"Hi"}])") << AiReply::fromText("");
        QTest::newRow("empty error is no error")
            << ScriptedReply::json(200, R"({"reply":"Hi","error":""})") << AiReply::fromText("Hi");
        QTest::newRow("null error is no error")
            << ScriptedReply::json(200, R"({"reply":"Hi","error":null})")
            << AiReply::fromText("Hi");
        QTest::newRow("both members") << ScriptedReply::json(200, R"({"reply":"x","error":"Nope"})")
                                      << AiReply::fromError("Nope");
        QTest::newRow("not json") << ScriptedReply::text(200, "Four.") << AiReply::fromText("");
        QTest::newRow("json type, broken body")
            << ScriptedReply::json(200, "{\"reply\":") << AiReply::fromError(kUnexpected);
        QTest::newRow("failure status with json error")
            << ScriptedReply::json(500, R"({"error":"Model is overloaded"})")
            << AiReply::fromError("Model is overloaded");
        QTest::newRow("failure status, error beside reply")
            << ScriptedReply::json(500, R"({"reply":"x","error":"Rate limited"})")
            << AiReply::fromError("Rate limited");
        QTest::newRow("failure status, reply is not a reply")
            << ScriptedReply::json(500, R"({"reply":"Hi"})") << AiReply::fromError(kUnreachable);
        QTest::newRow("failure status, error not text")
            << ScriptedReply::json(500, R"({"error":{"message":"x"}})")
            << AiReply::fromError(kUnreachable);
        QTest::newRow("failure status, json array")
            << ScriptedReply::json(500, R"([{"error":"x"}])") << AiReply::fromError(kUnreachable);
        QTest::newRow("failure status, empty body")
            << ScriptedReply::empty(500) << AiReply::fromError(kUnreachable);
        QTest::newRow("failure status with empty error")
            << ScriptedReply::json(400, R"({"error":""})") << AiReply::fromError(kUnreachable);
        QTest::newRow("failure status, not json")
            << ScriptedReply::text(502, "Bad Gateway") << AiReply::fromError(kUnreachable);
        QTest::newRow("gateway refusal")
            << ScriptedReply::json(401, R"({"code":401,"message":"Invalid JWT"})")
            << AiReply::fromError(kUnreachable);
        QTest::newRow("relay error on 200")
            << ScriptedReply::json(200, R"({"reply":"Hi"})", kRelayError)
            << AiReply::fromError(kUnreachable);
        QTest::newRow("relay error with json error")
            << ScriptedReply::json(503, R"({"error":"Function failed to start"})", kRelayError)
            << AiReply::fromError("Function failed to start");
        QTest::newRow("connection dropped")
            << ScriptedReply::close() << AiReply::fromError(kUnreachable);
    }
    void answers()
    {
        QFETCH(ScriptedReply, answer);
        QFETCH(AiReply, reply);
        Fixture f;
        f.server.setHandler([&](const RecordedRequest&) { return answer; });
        QCOMPARE(run(airelay::askAssistant(*f.client, "What is 2+2?")), reply);
    }

    void refineSendsThePromptToTheGeneralAssistant()
    {
        Fixture f;
        f.server.enqueue(ScriptedReply::json(200, R"({"reply":"Write a short poem about cats."})"));
        const auto reply = run(airelay::refinePrompt(*f.client, "poem cats"));
        QCOMPARE(reply, AiReply::fromText("Write a short poem about cats."));

        QCOMPARE(f.server.requests().size(), 1);
        const auto sent = QJsonDocument::fromJson(f.server.requests().first().body).object();
        QCOMPARE(sent.value("message").toString(), airelay::refinementPrompt("poem cats"));
        QVERIFY(sent.value("assistantId").isNull());
        QCOMPARE(f.server.requests().first().body,
                 airelay::requestBody(airelay::refinementPrompt("poem cats"), std::nullopt));
    }

    void refineAnswers_data()
    {
        QTest::addColumn<ScriptedReply>("answer");
        QTest::addColumn<AiReply>("reply");
        QTest::newRow("straight quotes")
            << ScriptedReply::json(200, "{\"reply\":\"  \\\"Write a poem.\\\"  \"}")
            << AiReply::fromText("Write a poem.");
        QTest::newRow("curly quotes")
            << ScriptedReply::json(200, "{\"reply\":\"\xe2\x80\x9cWrite a poem.\xe2\x80\x9d\"}")
            << AiReply::fromText("Write a poem.");
        QTest::newRow("only two quotes") << ScriptedReply::json(200, "{\"reply\":\"\\\"\\\"\"}")
                                         << AiReply::fromError(kRefineFailed);
        QTest::newRow("empty reply")
            << ScriptedReply::json(200, R"({"reply":""})") << AiReply::fromError(kRefineFailed);
        QTest::newRow("relay error text passes")
            << ScriptedReply::json(429, R"({"error":"Too many requests"})")
            << AiReply::fromError("Too many requests");
        QTest::newRow("unreachable passes")
            << ScriptedReply::close() << AiReply::fromError(kUnreachable);
    }
    void refineAnswers()
    {
        QFETCH(ScriptedReply, answer);
        QFETCH(AiReply, reply);
        Fixture f;
        f.server.setHandler([&](const RecordedRequest&) { return answer; });
        QCOMPARE(run(airelay::refinePrompt(*f.client, "poem")), reply);
    }
};

QTEST_GUILESS_MAIN(TestBackendAiRelay)
#include "tst_backendairelay.moc"
