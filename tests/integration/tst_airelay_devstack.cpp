// ask_assistant and refine_prompt against the devstack's ai-chat function (its offline responder).
#include "backend/airelay.h"
#include "tst_tables_fixture.h"

using namespace tablestest;

// Calls the assistant functions through the client code and checks the AiReply that comes out. Two
// users are created once and shared: a owns an unpublished assistant, b is the stranger who must
// not reach it. The replies can be compared with fixed text because an offline responder writes
// them.
class TestAiRelayDevstack : public QObject
{
    Q_OBJECT
    std::optional<DevstackEnv> env;
    std::unique_ptr<User> a;
    std::unique_ptr<User> b;
    QString draftAssistant; // A's, not published

private slots:
    void initTestCase()
    {
        VELMORA_REQUIRE_DEVSTACK(loaded);
        // The macro's variable is local to this slot, so it is copied for the slots that need it
        // later.
        env = loaded;
        a = newUser(*env, "relay-a");
        b = newUser(*env, "relay-b");
        draftAssistant = createAssistant(*a, {{"name", "Nova"},
                                              {"role", "Editor"},
                                              {"purpose", "Polish texts"},
                                              {"context", "House style: short sentences."}});
        QVERIFY(!draftAssistant.isEmpty());
    }

    void generalAssistantReplies()
    {
        const auto reply = run(airelay::askAssistant(a->c(), "What should I do first today?"));
        QVERIFY2(!reply.isError(), qPrintable(reply.error.value_or(QString())));
        // The offline responder repeats the question, which shows that the message arrived.
        QVERIFY(reply.text.contains("What should I do first today?"));
    }

    void ownAssistantAnswersInPersona()
    {
        const auto reply =
            run(airelay::askAssistant(a->c(), "Shorten this please", draftAssistant));
        QVERIFY2(!reply.isError(), qPrintable(reply.error.value_or(QString())));
        // The opening is built from the name and role given in initTestCase.
        QVERIFY(reply.text.startsWith("Nova (Editor)"));
    }

    // The function's own error text reaches the user.
    void functionErrorsBecomeTheReply()
    {
        // Same assistant as in the test above, but asked for by b, who neither owns it nor finds
        // it published.
        const auto otherUsers = run(airelay::askAssistant(b->c(), "Hello", draftAssistant));
        QCOMPARE(otherUsers, AiReply::fromError("That assistant is not available to you."));

        auto nobody = anonymousUser(*env);
        const auto signedOut = run(airelay::askAssistant(nobody->c(), "Hello"));
        QCOMPARE(signedOut, AiReply::fromError("Please sign in to talk to your AI assistant."));
    }

    void refineRewritesTheDraft()
    {
        const auto reply = run(airelay::refinePrompt(a->c(), "write a poem about cats!"));
        QVERIFY2(!reply.isError(), qPrintable(reply.error.value_or(QString())));
        // The closing "!" of the draft is replaced by a full stop, and the line gets a "Task: "
        // label.
        QVERIFY(reply.text.startsWith("Task: write a poem about cats.\n"));
    }
};

QTEST_GUILESS_MAIN(TestAiRelayDevstack)
#include "tst_airelay_devstack.moc"
