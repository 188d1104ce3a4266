/*
 * Checks the text handling around an AI request: the JSON body that is sent, the prompt that asks
 * for a draft to be rewritten, and the clean-up of the reply. The table-driven checks pair a _data
 * slot, which Qt Test runs first, with a slot of the same name that runs once for each row. The
 * functions under test take and return plain values, so the rows share no state and need no
 * network or event loop.
 */
#include "backend/airelay.h"

#include <QTest>

using namespace velmora::backend;

namespace {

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
        // The body is compared byte by byte, so message must come before assistantId. A
        // QJsonObject would sort its keys and put assistantId first, which fails these rows.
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
        // The draft goes between the two lines of triple quotes as it is: its line break,
        // indentation and inner quotes are neither escaped nor trimmed.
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
        // Outer blanks have to go before the quotes are looked for, otherwise the quotes would not
        // stand at the ends.
        QTest::newRow("straight quotes and blanks")
            << AiReply::fromText("  \n\"Write a haiku.\"\n ")
            << AiReply::fromText("Write a haiku.");
        QTest::newRow("curly quotes")
            << AiReply::fromText(QString::fromUtf16(u"\u201CWrite a haiku.\u201D"))
            << AiReply::fromText("Write a haiku.");
        QTest::newRow("only one layer")
            << AiReply::fromText("\"\"Write\"\"") << AiReply::fromText("\"Write\"");
        // Blanks are trimmed just once, before the quotes are taken off, so those inside remain.
        QTest::newRow("blanks inside quotes stay")
            << AiReply::fromText("\" Write \"") << AiReply::fromText(" Write ");
        QTest::newRow("reversed curly quotes stay")
            << AiReply::fromText(QString::fromUtf16(u"\u201DWrite\u201C"))
            << AiReply::fromText(QString::fromUtf16(u"\u201DWrite\u201C"));
        QTest::newRow("single quotes stay")
            << AiReply::fromText("'Write'") << AiReply::fromText("'Write'");
        // Each end is handled on its own: an opening quote goes even when no closing one matches
        // it.
        QTest::newRow("leading only") << AiReply::fromText("\"Write") << AiReply::fromText("Write");
        QTest::newRow("two quotes")
            << AiReply::fromText("\"\"") << AiReply::fromError(kRefineFailed);
        // The single character is both the first and the last, so stripping both ends must cope
        // with text that is already empty after the first.
        QTest::newRow("one quote") << AiReply::fromText("\"") << AiReply::fromError(kRefineFailed);
        QTest::newRow("curly pair") << AiReply::fromText(QString::fromUtf16(u" \u201C\u201D "))
                                    << AiReply::fromError(kRefineFailed);
        QTest::newRow("empty") << AiReply::fromText("") << AiReply::fromError(kRefineFailed);
        QTest::newRow("blanks only")
            << AiReply::fromText(" \n\t ") << AiReply::fromError(kRefineFailed);
        // What is left is one blank, which is not empty and therefore counts as a reply, unlike
        // the pair of quotes with nothing between them.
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
