#include "airelay.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace velmora::backend;

namespace {

const QString kUnreachable = "Sorry, I couldn't reach the AI provider just now. Please try again.";
const QString kRefineFailed = "Couldn't refine that prompt. Please try again.";

} // namespace

class TestAiRelay : public QObject
{
    Q_OBJECT
private slots:
    void requestBodyKeepsOrderAndSendsNull_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<std::optional<QString>>("assistantId");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("general assistant")
            << "Hello" << std::optional<QString>()
            << QByteArray(R"({"message":"Hello","assistantId":null})");
        QTest::newRow("one assistant")
            << "Line 1\nLine \"2\"" << std::optional<QString>("a-1")
            << QByteArray("{\"message\":\"Line 1\\nLine \\\"2\\\"\",\"assistantId\":\"a-1\"}");
        QTest::newRow("empty message")
            << "" << std::optional<QString>() << QByteArray(R"({"message":"","assistantId":null})");
    }
    void requestBodyKeepsOrderAndSendsNull()
    {
        QFETCH(QString, message);
        QFETCH(std::optional<QString>, assistantId);
        QFETCH(QByteArray, body);
        QCOMPARE(airelay::requestBody(message, assistantId), body);
    }

    void successAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer"); // JSON text, or anything else for a text answer
        QTest::addColumn<AiReply>("reply");
        QTest::newRow("reply") << QByteArray(R"({"reply":"Hi there"})")
                               << AiReply::fromText("Hi there");
        QTest::newRow("empty reply is not an error")
            << QByteArray(R"({"reply":""})") << AiReply::fromText("");
        QTest::newRow("both members: error wins")
            << QByteArray(R"({"reply":"Hi","error":"Quota used up"})")
            << AiReply::fromError("Quota used up");
        QTest::newRow("empty error is no error")
            << QByteArray(R"({"reply":"Hi","error":""})") << AiReply::fromText("Hi");
        QTest::newRow("null error is no error")
            << QByteArray(R"({"reply":"Hi","error":null})") << AiReply::fromText("Hi");
        QTest::newRow("no reply member")
            << QByteArray(R"({"answer":"Hi"})") << AiReply::fromText("");
        QTest::newRow("reply not text") << QByteArray(R"({"reply":42})") << AiReply::fromText("");
        QTest::newRow("array answer") << QByteArray(R"([{"reply":"Hi"}])") << AiReply::fromText("");
        QTest::newRow("not json") << QByteArray("plain words") << AiReply::fromText("");
    }
    void successAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(AiReply, reply);
        const auto document = QJsonDocument::fromJson(answer);
        const QJsonValue value = document.isObject()  ? QJsonValue(document.object())
                                 : document.isArray() ? QJsonValue(document.array())
                                                      : QJsonValue(QString::fromUtf8(answer));
        QCOMPARE(airelay::replyFromAnswer(value), reply);
    }

    void failedCall_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("body");
        QTest::addColumn<AiReply>("reply");
        using Body = std::optional<QByteArray>;
        QTest::newRow("no answer") << Body() << AiReply::fromError(kUnreachable);
        QTest::newRow("json error") << Body(R"({"error":"Assistant not found"})")
                                    << AiReply::fromError("Assistant not found");
        QTest::newRow("json error beside reply") << Body(R"({"reply":"x","error":"Rate limited"})")
                                                 << AiReply::fromError("Rate limited");
        QTest::newRow("not json") << Body("<html>502 Bad Gateway</html>")
                                  << AiReply::fromError(kUnreachable);
        QTest::newRow("empty body") << Body("") << AiReply::fromError(kUnreachable);
        QTest::newRow("empty error") << Body(R"({"error":""})") << AiReply::fromError(kUnreachable);
        QTest::newRow("error not text")
            << Body(R"({"error":{"message":"x"}})") << AiReply::fromError(kUnreachable);
        QTest::newRow("gateway message only")
            << Body(R"({"code":401,"message":"Invalid JWT"})") << AiReply::fromError(kUnreachable);
        QTest::newRow("json array")
            << Body(R"([{"error":"x"}])") << AiReply::fromError(kUnreachable);
        QTest::newRow("reply on failure is not a reply")
            << Body(R"({"reply":"Hi"})") << AiReply::fromError(kUnreachable);
    }
    void failedCall()
    {
        QFETCH(std::optional<QByteArray>, body);
        QFETCH(AiReply, reply);
        QCOMPARE(airelay::replyFromFailure(body), reply);
    }

    void refinementPromptIsExact()
    {
        const QString expected =
            QString::fromUtf16(u"You are a prompt-rewriting tool, not an assistant "
                               u"answering a question. Your ONLY job is to rewrite the "
                               u"draft below into a clearer, more detailed, "
                               u"well-structured prompt \u2014 sharpening the same "
                               u"request, not fulfilling it. Do NOT answer it, respond "
                               u"to it, solve it, or add suggestions/opinions about its "
                               u"content. Output ONLY the rewritten prompt text itself "
                               u"\u2014 no preamble, no quotation marks, no "
                               u"explanation, no answer.\n"
                               u"\n"
                               u"Draft to rewrite:\n"
                               u"\"\"\"\n"
                               u"write a poem\n  about \"cats\"\n"
                               u"\"\"\"");
        const auto prompt = airelay::refinementPrompt("write a poem\n  about \"cats\"");
        QCOMPARE(prompt, expected);
        QVERIFY(!prompt.endsWith('\n'));
        QCOMPARE(prompt.count(QChar(0x2014)), 2);
    }

    void refinementStripsOneWrappingQuote_data()
    {
        QTest::addColumn<AiReply>("relay");
        QTest::addColumn<AiReply>("refined");
        QTest::newRow("plain") << AiReply::fromText("Write a haiku.")
                               << AiReply::fromText("Write a haiku.");
        QTest::newRow("straight quotes and blanks")
            << AiReply::fromText("  \n\"Write a haiku.\"\n ")
            << AiReply::fromText("Write a haiku.");
        QTest::newRow("curly quotes")
            << AiReply::fromText(QString::fromUtf16(u"\u201CWrite a haiku.\u201D"))
            << AiReply::fromText("Write a haiku.");
        QTest::newRow("only one layer")
            << AiReply::fromText("\"\"Write\"\"") << AiReply::fromText("\"Write\"");
        QTest::newRow("blanks inside quotes stay")
            << AiReply::fromText("\" Write \"") << AiReply::fromText(" Write ");
        QTest::newRow("reversed curly quotes stay")
            << AiReply::fromText(QString::fromUtf16(u"\u201DWrite\u201C"))
            << AiReply::fromText(QString::fromUtf16(u"\u201DWrite\u201C"));
        QTest::newRow("single quotes stay")
            << AiReply::fromText("'Write'") << AiReply::fromText("'Write'");
        QTest::newRow("leading only") << AiReply::fromText("\"Write") << AiReply::fromText("Write");
        QTest::newRow("two quotes")
            << AiReply::fromText("\"\"") << AiReply::fromError(kRefineFailed);
        QTest::newRow("one quote") << AiReply::fromText("\"") << AiReply::fromError(kRefineFailed);
        QTest::newRow("curly pair") << AiReply::fromText(QString::fromUtf16(u" \u201C\u201D "))
                                    << AiReply::fromError(kRefineFailed);
        QTest::newRow("empty") << AiReply::fromText("") << AiReply::fromError(kRefineFailed);
        QTest::newRow("blanks only")
            << AiReply::fromText(" \n\t ") << AiReply::fromError(kRefineFailed);
        QTest::newRow("blank inside quotes")
            << AiReply::fromText("\" \"") << AiReply::fromText(" ");
        QTest::newRow("error passes unchanged")
            << AiReply::fromError("Quota used up") << AiReply::fromError("Quota used up");
    }
    void refinementStripsOneWrappingQuote()
    {
        QFETCH(AiReply, relay);
        QFETCH(AiReply, refined);
        QCOMPARE(airelay::finishRefinement(relay), refined);
    }
};

QTEST_GUILESS_MAIN(TestAiRelay)
#include "tst_airelay.moc"
