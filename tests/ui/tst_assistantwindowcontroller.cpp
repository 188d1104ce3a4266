// The assistant window's controller against a scripted backend: the form taken once from the
// record, the two independent saves with their flags, the 2 s confirmation on an injected clock,
// and the opener told of a save that succeeds after the window closed.
#include "support/manualclock.h"
#include "support/tablescript.h"
#include "ui/assistant/assistantopener.h"
#include "ui/assistant/assistantrecord.h"
#include "ui/assistant/assistantwindowcontroller.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace velmora;
using velmora::testing::ManualClock;
using velmora::testing::ScriptedReply;
using velmora::testing::TableScript;
using velmora::ui::AssistantWindowController;

namespace {

// Keeps the records the controller reports as saved, so a test can count the reports and compare
// their contents.
class RecordingOpener : public ui::AssistantOpener
{
public:
    QList<backend::Assistant> saved;
    void assistantSaved(const backend::Assistant& assistant) override { saved.append(assistant); }
};

// With the default owner the record belongs to the fixture's user, so saving is allowed; another
// owner makes the window read-only. The personality stays unset, which lets tests tell an unset
// field from an empty one.
backend::Assistant analyst(const QString& owner = QStringLiteral("u-1"))
{
    backend::Assistant a;
    a.id = QStringLiteral("a1");
    a.name = QStringLiteral("Research Analyst");
    a.purpose = QStringLiteral("Digs into markets");
    a.category = QStringLiteral("Business");
    a.role = QStringLiteral("Researcher");
    a.context = QStringLiteral("Prefer recent sources.");
    a.ownerId = owner;
    return a;
}

// A controller wired to a scripted server, with a clock that moves only when a test advances it.
// The controller is declared last and so destroyed first, while the clock, the opener and the
// client it points to still exist. A test may also reset it early to play the window closing.
struct Fixture : TableScript
{
    ManualClock savedClock;
    RecordingOpener opener;
    std::unique_ptr<AssistantWindowController> controller =
        std::make_unique<AssistantWindowController>();

    explicit Fixture(const backend::Assistant& assistant = analyst())
    {
        controller->setClock(&savedClock);
        controller->setBackend(client.get());
        controller->setUserId(QString::fromLatin1(kUserId));
        controller->setOpener(&opener);
        controller->setAssistant(ui::assistantToVariant(assistant));
    }

    // Answers the oldest held request and waits until the client has taken the answer.
    void answer(const ScriptedReply& reply)
    {
        // The spy must exist before the reply is released, or the signal could be missed. A failed
        // check here marks the test as failed but returns only from this function, not from the
        // test that called it.
        QSignalSpy answered(&network, &QNetworkAccessManager::finished);
        server.respondHeld(reply);
        QVERIFY(answered.wait(5000));
    }
};

} // namespace

class TestAssistantWindowController : public QObject
{
    Q_OBJECT

private slots:
    // The fixture's setAssistant() fills the form. The second call, with a new name and no
    // context, must reach name() but leave both the typed name and the knowledge text alone.
    void formIsTakenOnceFromTheRecord()
    {
        Fixture f;
        auto& c = *f.controller;
        QVERIFY(c.owner());
        QCOMPARE(c.knowledgeText(), QStringLiteral("Prefer recent sources."));
        QCOMPARE(c.formName(), QStringLiteral("Research Analyst"));
        QCOMPARE(c.formCategory(), QStringLiteral("Business"));
        // An unset field appears in the form as an empty string.
        QCOMPARE(c.formPersonality(), QString());
        c.setFormName(QStringLiteral("Typed name"));
        // A later record changes what the header shows, never the form.
        backend::Assistant renamed = analyst();
        renamed.name = QStringLiteral("Market Analyst");
        renamed.context = std::nullopt;
        c.setAssistant(ui::assistantToVariant(renamed));
        QCOMPARE(c.name(), QStringLiteral("Market Analyst"));
        QCOMPARE(c.formName(), QStringLiteral("Typed name"));
        QCOMPARE(c.knowledgeText(), QStringLiteral("Prefer recent sources."));
        // An empty record (the opener let go) leaves the window on the last one.
        c.setAssistant({});
        QCOMPARE(c.name(), QStringLiteral("Market Analyst"));
    }

    // For a user who is not the owner both saves return without raising their flag or sending
    // anything. The flags can be checked at once because a permitted save raises its flag before
    // it returns.
    void ownerOnlyWhenOwnerIdIsTheUser()
    {
        Fixture f(analyst(QStringLiteral("someone-else")));
        QVERIFY(!f.controller->owner());
        f.controller->saveKnowledge();
        f.controller->saveSettings();
        QVERIFY(!f.controller->knowledgeSaving());
        QVERIFY(!f.controller->settingsSaving());
        QCOMPARE(f.server.requests().size(), 0);
    }

    void categoryChoices()
    {
        // Each option is a map with a label to show and a value to store. "No category" comes
        // first with an empty value, which a settings save sends as null, so "Education" is found
        // at index 3.
        const QVariantList options = AssistantWindowController::categoryOptions();
        QStringList labels;
        for (const QVariant& o : options)
            labels << o.toMap().value("label").toString();
        QCOMPARE(labels, QStringList({"No category", "Productivity", "Business", "Education",
                                      "Marketing", "Finance", "Lifestyle"}));
        QCOMPARE(options[0].toMap().value("value").toString(), QString());
        QCOMPARE(options[3].toMap().value("value").toString(), QStringLiteral("Education"));
    }

    // The knowledge text goes exactly as typed, or null when empty.
    void knowledgeSave_data()
    {
        QTest::addColumn<QString>("typed");
        // A JSON value rather than a string, so that null can be told apart from an empty text.
        QTest::addColumn<QJsonValue>("sent");
        QTest::newRow("text") << "Line one\n  line two " << QJsonValue("Line one\n  line two ");
        // Blanks count as text here and are sent untrimmed, unlike a name made of blanks in the
        // settings save.
        QTest::newRow("blanks only") << "   " << QJsonValue("   ");
        QTest::newRow("emptied") << "" << QJsonValue(QJsonValue::Null);
    }

    void knowledgeSave()
    {
        QFETCH(QString, typed);
        QFETCH(QJsonValue, sent);
        Fixture f;
        auto& c = *f.controller;
        // A held reply keeps the save in flight, so the state in between can be checked before
        // answer() ends it.
        f.queue("PATCH assistants", ScriptedReply::hold());
        c.setKnowledgeText(typed);
        c.saveKnowledge();
        QVERIFY(c.knowledgeSaving());
        QVERIFY(!c.knowledgeSaved());
        c.saveKnowledge(); // refused while saving
        // Spins the event loop until the request has reached the server. The single PATCH counted
        // afterwards shows that the second call sent nothing.
        QTRY_COMPARE(f.server.heldCount(), 1);
        const auto patches = f.sent("PATCH assistants");
        QCOMPARE(patches.size(), 1);
        QVERIFY(patches[0].query().contains("id=eq.a1"));
        const QJsonObject body = TableScript::bodyOf(patches[0]);
        // The knowledge save writes one column only, so it cannot overwrite settings that are
        // being edited or saved at the same time.
        QCOMPARE(body.keys(), QStringList({"context"}));
        QCOMPARE(body.value("context"), sent);

        QSignalSpy saved(&c, &AssistantWindowController::saved);
        f.answer(ScriptedReply::empty(204));
        QVERIFY(!c.knowledgeSaving());
        QVERIFY(c.knowledgeSaved());
        QCOMPARE(saved.size(), 1);
        QCOMPARE(f.opener.saved.size(), 1);
        // The opener gets the whole record with just the context replaced. The 204 answer has no
        // body, so the new value comes from what was typed, with an empty text turned into an
        // unset context.
        backend::Assistant expected = analyst();
        expected.context = typed.isEmpty() ? std::nullopt : std::optional<QString>(typed);
        QVERIFY(f.opener.saved[0] == expected);

        // "Saved" shows for 2 s of the window's clock, then goes.
        f.savedClock.advance(1999);
        QVERIFY(c.knowledgeSaved());
        // 1999 + 1 = 2000 ms: the confirmation still stands one millisecond before the limit and
        // goes exactly on it.
        f.savedClock.advance(1);
        QVERIFY(!c.knowledgeSaved());
    }

    // The name is trimmed and sent as a string even when nothing is left, so three blanks become
    // "". The other fields go as typed, " calm " with its blanks, or as null when empty.
    void settingsSaveTrimsOnlyTheName()
    {
        Fixture f;
        auto& c = *f.controller;
        f.queue("PATCH assistants", ScriptedReply::empty(204));
        c.setFormName(QStringLiteral("   "));
        c.setFormRole(QString());
        c.setFormPersonality(QStringLiteral(" calm "));
        c.setFormPurpose(QString());
        c.setFormCategory(QString());
        QSignalSpy state(&c, &AssistantWindowController::settingsStateChanged);
        c.saveSettings();
        QVERIFY(c.settingsSaving());
        // The reply is scripted in advance but still travels through the event loop, so the result
        // has to be waited for.
        QTRY_VERIFY(c.settingsSaved());
        QVERIFY(!c.settingsSaving());
        const QJsonObject body = TableScript::bodyOf(f.sent("PATCH assistants").constFirst());
        QCOMPARE(body.value("name"), QJsonValue(""));
        QCOMPARE(body.value("role"), QJsonValue(QJsonValue::Null));
        QCOMPARE(body.value("personality"), QJsonValue(" calm "));
        QCOMPARE(body.value("purpose"), QJsonValue(QJsonValue::Null));
        QCOMPARE(body.value("category"), QJsonValue(QJsonValue::Null));

        QCOMPARE(f.opener.saved.size(), 1);
        const backend::Assistant& stored = f.opener.saved[0];
        // The opener's record matches what was sent: the trimmed name, and unset fields where the
        // request had null.
        QCOMPARE(stored.name, QString());
        QVERIFY(!stored.role);
        // The fallback "none" makes an unset field fail with a readable value instead of passing
        // for an empty one.
        QCOMPARE(stored.personality.value_or("none"), QStringLiteral(" calm "));
        QVERIFY(!stored.category);
        QVERIFY(!stored.purpose);
        // The knowledge is not part of this save.
        QCOMPARE(stored.context.value_or("none"), analyst().context.value());
        // The form keeps what the user typed.
        QCOMPARE(c.formName(), QStringLiteral("   "));
    }

    // "Research" is not among the categoryOptions() values. The form keeps it all the same, and
    // saving sends it back instead of replacing it with null.
    void unknownCategoryIsKeptOnSave()
    {
        backend::Assistant a = analyst();
        a.category = QStringLiteral("Research");
        Fixture f(a);
        f.queue("PATCH assistants", ScriptedReply::empty(204));
        QCOMPARE(f.controller->formCategory(), QStringLiteral("Research"));
        f.controller->saveSettings();
        // Only the request matters here, so the test waits for it to arrive and not for the save
        // to finish.
        QTRY_COMPARE(f.sent("PATCH assistants").size(), 1);
        QCOMPARE(TableScript::bodyOf(f.sent("PATCH assistants")[0]).value("category"),
                 QJsonValue("Research"));
    }

    void failedSaveShowsNothing_data()
    {
        // Chooses which of the two saves fails; both rows run the same checks on both sets of
        // flags.
        QTest::addColumn<bool>("knowledge");
        QTest::newRow("knowledge") << true;
        QTest::newRow("settings") << false;
    }

    void failedSaveShowsNothing()
    {
        QFETCH(bool, knowledge);
        Fixture f;
        auto& c = *f.controller;
        f.queue("PATCH assistants", ScriptedReply::hold());
        // Both texts are edited whichever save runs, so the final checks show that a failure
        // discards neither of them.
        c.setKnowledgeText(QStringLiteral("edited"));
        c.setFormName(QStringLiteral("Edited"));
        knowledge ? c.saveKnowledge() : c.saveSettings();
        QTRY_COMPARE(f.server.heldCount(), 1);
        f.answer(TableScript::failure(400));
        // After a failure the flags are as before the save, the opener hears nothing and the edits
        // remain, so the user can try again.
        QVERIFY(!c.knowledgeSaving() && !c.knowledgeSaved());
        QVERIFY(!c.settingsSaving() && !c.settingsSaved());
        QCOMPARE(f.opener.saved.size(), 0);
        QCOMPARE(c.knowledgeText(), QStringLiteral("edited"));
        QCOMPARE(c.formName(), QStringLiteral("Edited"));
    }

    void twoSavesAreIndependent()
    {
        Fixture f;
        auto& c = *f.controller;
        // Each queued reply serves one request, so two saves in flight need two of them.
        f.queue("PATCH assistants", ScriptedReply::hold());
        f.queue("PATCH assistants", ScriptedReply::hold());
        c.saveKnowledge();
        // Waiting for the first request before starting the second fixes their order at the
        // server. answer() relies on it, since it releases the oldest held request.
        QTRY_COMPARE(f.server.heldCount(), 1);
        c.saveSettings();
        QTRY_COMPARE(f.server.heldCount(), 2);
        QVERIFY(c.knowledgeSaving() && c.settingsSaving());
        f.answer(ScriptedReply::empty(204)); // the knowledge save, which arrived first
        QVERIFY(c.knowledgeSaved() && !c.knowledgeSaving());
        QVERIFY(c.settingsSaving() && !c.settingsSaved());
        // Knowledge is confirmed at 0 ms and settings at 1500 ms. At 2000 ms only the first
        // confirmation ends; the second lasts until 3500 ms.
        f.savedClock.advance(1500);
        f.answer(ScriptedReply::empty(204));
        QVERIFY(c.settingsSaved());
        // Each has its own 2 s.
        f.savedClock.advance(500);
        QVERIFY(!c.knowledgeSaved());
        QVERIFY(c.settingsSaved());
        f.savedClock.advance(1500);
        QVERIFY(!c.settingsSaved());
    }

    // The first confirmation would end at 2000 ms. The second save is confirmed at 1500 ms, so its
    // own must last until 3500 ms: the check at 2000 ms shows that the earlier timeout no longer
    // counts, and the last one that the new timeout does.
    void secondSaveGetsItsFullTwoSeconds()
    {
        Fixture f;
        auto& c = *f.controller;
        // Unlike a queued reply, this one answers every matching request.
        f.always("PATCH assistants", ScriptedReply::empty(204));
        c.saveKnowledge();
        QTRY_VERIFY(c.knowledgeSaved());
        f.savedClock.advance(1500);
        c.saveKnowledge();
        QVERIFY(!c.knowledgeSaved()); // cleared when the next save starts
        QTRY_VERIFY(c.knowledgeSaved());
        f.savedClock.advance(500); // the first save's 2 s are over: no effect on the second
        QVERIFY(c.knowledgeSaved());
        f.savedClock.advance(1500);
        QVERIFY(!c.knowledgeSaved());
    }

    // The controller is destroyed while its request is in flight, yet the opener must still get
    // the record, with the name from the form and the id from the original. This needs the client
    // and the opener to outlive the window, as they do in the fixture.
    void saveAnsweredAfterCloseStillTellsTheOpener()
    {
        Fixture f;
        f.queue("PATCH assistants", ScriptedReply::hold());
        f.controller->setFormName(QStringLiteral("Late Name"));
        f.controller->saveSettings();
        QTRY_COMPARE(f.server.heldCount(), 1);
        f.controller.reset(); // the window closed
        f.answer(ScriptedReply::empty(204));
        QCOMPARE(f.opener.saved.size(), 1);
        QCOMPARE(f.opener.saved[0].name, QStringLiteral("Late Name"));
        QCOMPARE(f.opener.saved[0].id, QStringLiteral("a1"));
    }

    // Each request carries only its own message and the assistant's id; nothing is stored.
    void chatSendsOnlyItsMessage()
    {
        Fixture f;
        auto& c = *f.controller;
        // The three replies are used in this order: a normal answer, an empty one and a server
        // error.
        f.queue("POST ai-chat", ScriptedReply::json(200, R"({"reply": "Public filings first."})"));
        f.queue("POST ai-chat", ScriptedReply::json(200, R"({"reply": ""})"));
        f.queue("POST ai-chat", ScriptedReply::json(502, R"({"error": "Model is busy"})"));
        c.send(QStringLiteral("What sources?"), QStringLiteral("What sources?"));
        QVERIFY(c.sending());
        c.send(QStringLiteral("ignored"), QStringLiteral("ignored")); // one at a time
        QTRY_VERIFY(!c.sending());
        // The first argument is what the message list shows, the second what the server receives.
        // Here they differ, so mixing them up would fail the checks on both sides.
        c.send(QStringLiteral("Shown \U0001F5BC\uFE0F a.png"), QStringLiteral("And?"));
        QTRY_VERIFY(!c.sending());
        c.send(QStringLiteral("Third"), QStringLiteral("Third"));
        QTRY_VERIFY(!c.sending());

        const auto calls = f.sent("POST ai-chat");
        QCOMPARE(calls.size(), 3);
        // The bodies are compared byte for byte, so an extra field such as earlier messages would
        // fail. The second body holds no trace of the first exchange.
        QCOMPARE(calls[0].body, QByteArray(R"({"message":"What sources?","assistantId":"a1"})"));
        QCOMPARE(calls[1].body, QByteArray(R"({"message":"And?","assistantId":"a1"})"));
        QCOMPARE(f.server.requests().size(), 3); // no table was written

        // Every question gets an answer in the list, even when the call went wrong: an empty reply
        // becomes a fixed apology, and an error shows the server's own text as the assistant's
        // message.
        QStringList shown;
        for (const backend::ChatMessage& m : c.messages()->messages())
            shown << m.role + ": " + m.content;
        QCOMPARE(shown,
                 QStringList({"user: What sources?", "assistant: Public filings first.",
                              "user: Shown \U0001F5BC\uFE0F a.png",
                              "assistant: Sorry, I didn't get a response back. Please try again.",
                              "user: Third", "assistant: Model is busy"}));
    }

    // The reply arrives when the controller is already gone, so handling it must not touch the
    // deleted object. A chat reply is no save either, so the opener hears nothing.
    void replyAfterCloseIsDropped()
    {
        Fixture f;
        f.queue("POST ai-chat", ScriptedReply::hold());
        f.controller->send(QStringLiteral("Hi"), QStringLiteral("Hi"));
        QTRY_COMPARE(f.server.heldCount(), 1);
        f.controller.reset();
        f.answer(ScriptedReply::json(200, R"({"reply": "Too late"})"));
        QCOMPARE(f.opener.saved.size(), 0);
    }

    // An unset field becomes a null entry in the map and comes back unset, not as an empty string.
    // A variant that holds no map gives a default record.
    void recordRoundTrip()
    {
        backend::Assistant a = analyst();
        a.personality = std::nullopt;
        a.status = QStringLiteral("draft");
        const QVariantMap map = ui::assistantToVariant(a);
        QVERIFY(map.value("personality").isNull());
        QVERIFY(ui::assistantFromVariant(map) == a);
        QVERIFY(ui::assistantFromVariant(QVariant()) == backend::Assistant());
    }
};

QTEST_MAIN(TestAssistantWindowController)
#include "tst_assistantwindowcontroller.moc"
