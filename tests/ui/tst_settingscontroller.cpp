// The settings window's controller against a scripted backend: the joint load of profile and own
// assistants, the plan and billing texts, the optimistic deletion, renames from the window.
#include "support/tablescript.h"
#include "ui/settings/settingscontroller.h"

#include <QAbstractItemModelTester>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

using namespace velmora;
using velmora::testing::ScriptedReply;
using velmora::testing::TableScript;
using velmora::ui::AssistantListModel;
using velmora::ui::SettingsController;

// Lets an optional profile travel in a QVariant, which the billing table's column needs. It must
// stand at global scope and before that use.
Q_DECLARE_METATYPE(std::optional<velmora::backend::Profile>)

namespace {

// A single object, not an array: the profile is read as one row, and having no such row is an
// error (406 in the failure table).
const QByteArray kProfile = R"({"plan": "pro", "billing_cycle": "yearly", "full_name": "Dana"})";
// Later tests rely on this order and on these ids. The second row has null columns and the status
// draft, which the test of saved records expects to survive an update.
const QByteArray kOwn = R"([
  {"id": "a1", "name": "Research Analyst", "purpose": "Digs", "category": "Business",
   "role": "Researcher", "personality": null, "context": null, "owner_id": "u-1",
   "status": "published"},
  {"id": "a2", "name": "Travel Planner", "purpose": null, "category": null, "role": null,
   "personality": null, "context": null, "owner_id": "u-1", "status": "draft"}
])";

// Reads the names in row order, so comparisons also catch rows that come back in the wrong place.
QStringList names(const AssistantListModel* model)
{
    return velmora::testing::column(model, AssistantListModel::NameRole);
}

// Adds a model tester to the scripted screen: it follows the assistant list through each test and
// fails it when the model's signals and contents disagree. The base is built first, so the
// controller exists when the tester takes its model, and it is destroyed after the tester.
struct Fixture : velmora::testing::ScreenScript<SettingsController>
{
    QAbstractItemModelTester tester{controller.assistants()};
};

// Keeps a missing value (`nullopt`) apart from an empty one, because the billing texts are tested
// with both; the other fields stay at their defaults.
std::optional<backend::Profile> profile(std::optional<QString> plan, std::optional<QString> cycle)
{
    backend::Profile p;
    p.plan = plan;
    p.billingCycle = cycle;
    return p;
}

} // namespace

class TestSettingsController : public QObject
{
    Q_OBJECT

private slots:
    void bothReadsLeaveTogetherAndAreAwaited()
    {
        Fixture f;
        // Holding both replies keeps either read from finishing by itself. If the controller sent
        // the second read only after the first had answered, the count of 2 below would never be
        // reached.
        f.queue("GET profiles", ScriptedReply::hold());
        f.queue("GET assistants", ScriptedReply::hold());
        QSignalSpy finished(&f.controller, &SettingsController::loadFinished);
        f.controller.load();
        // Both are under way before either has answered.
        QTRY_COMPARE(f.server.heldCount(), 2);
        QVERIFY(f.controller.loading());
        // Held requests are answered in the order they arrived.
        const bool profileFirst =
            TableScript::keyOf(f.server.requests().constFirst()) == "GET profiles";
        const ScriptedReply profileAnswer = ScriptedReply::json(200, kProfile);
        const ScriptedReply ownAnswer = ScriptedReply::json(200, kOwn);
        // Watches the network rather than the controller, to learn that one reply has arrived
        // while the load goes on. It is set up before the answer is released, so the signal cannot
        // be missed.
        QSignalSpy answered(&f.network, &QNetworkAccessManager::finished);
        // The two requests may arrive in either order, so the answer is chosen to fit the one held
        // first; the other gets its own below.
        f.server.respondHeld(profileFirst ? profileAnswer : ownAnswer);
        QVERIFY(answered.wait(5000));
        // One answer is not enough to end the load.
        QCOMPARE(finished.size(), 0);
        QVERIFY(f.controller.loading());
        f.server.respondHeld(profileFirst ? ownAnswer : profileAnswer);
        QVERIFY(finished.wait(5000));
        QVERIFY(!f.controller.loading());
        QVERIFY(f.controller.error().isEmpty());
        QCOMPARE(f.controller.plan(), QStringLiteral("pro"));
        QCOMPARE(f.controller.planLabel(), QStringLiteral("Pro"));
        QCOMPARE(f.controller.billingText(),
                 QStringLiteral("Pro plan, billed yearly. Manage billing on velmora.com."));
        QCOMPARE(names(f.controller.assistants()),
                 QStringList({"Research Analyst", "Travel Planner"}));
        // The profile is filtered by its own id and the assistants by their owner, both for the
        // same user.
        QVERIFY(f.sent("GET profiles").constFirst().query().contains("id=eq.u-1"));
        QVERIFY(f.sent("GET assistants").constFirst().query().contains("owner_id=eq.u-1"));
    }

    // Either read failing leaves both at their defaults, whatever the other gave.
    void failedLoad_data()
    {
        QTest::addColumn<bool>("profileFails");
        QTest::addColumn<bool>("assistantsFail");
        QTest::newRow("no profile row (406)") << true << false;
        QTest::newRow("assistants read fails") << false << true;
        QTest::newRow("both fail") << true << true;
    }

    void failedLoad()
    {
        QFETCH(bool, profileFails);
        QFETCH(bool, assistantsFail);
        Fixture f;
        // `always` answers however many requests come, unlike `queue`, which scripts a single
        // reply.
        f.always("GET profiles",
                 profileFails
                     ? ScriptedReply::json(406, R"({"code":"PGRST116","message":"0 rows"})")
                     : ScriptedReply::json(200, kProfile));
        f.always("GET assistants",
                 assistantsFail ? TableScript::failure() : ScriptedReply::json(200, kOwn));
        f.loadAndWait();
        QCOMPARE(f.controller.error(), QStringLiteral("Failed to load settings."));
        QVERIFY(!f.controller.loading());
        // In the row where only the assistants fail, the profile read did give pro, yet the plan
        // must still be free.
        QCOMPARE(f.controller.plan(), QStringLiteral("free"));
        QCOMPARE(f.controller.billingText(),
                 QStringLiteral("You're on the free plan. Manage billing on velmora.com."));
        // Likewise the two assistants that arrive in the 406 row must not be listed.
        QCOMPARE(f.controller.assistants()->count(), 0);
        QCOMPARE(f.controller.noAssistantsText(),
                 QStringLiteral("You haven't created any assistants yet. Publish one from "
                                "velmora.com."));
    }

    void billingText_data()
    {
        QTest::addColumn<std::optional<backend::Profile>>("profile");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        const QString manage = QStringLiteral(" Manage billing on velmora.com.");
        QTest::newRow("no profile") << std::optional<backend::Profile>() << "Free"
                                    << "You're on the free plan." + manage;
        // On the free plan the billing cycle is ignored, even when one is stored.
        QTest::newRow("free") << profile("free", "yearly") << "Free"
                              << "You're on the free plan." + manage;
        // An empty plan counts as free, just like a missing profile.
        QTest::newRow("empty plan") << profile("", "yearly") << "Free"
                                    << "You're on the free plan." + manage;
        QTest::newRow("pro yearly") << profile("pro", "yearly") << "Pro"
                                    << "Pro plan, billed yearly." + manage;
        // With a paid plan, a missing cycle is shown as monthly; the next row expects the same of
        // an empty one.
        QTest::newRow("business without cycle") << profile("business", std::nullopt) << "Business"
                                                << "Business plan, billed monthly." + manage;
        QTest::newRow("business with empty cycle") << profile("business", "") << "Business"
                                                   << "Business plan, billed monthly." + manage;
        // Values without a text of their own pass through as they are: the plan keeps its small
        // first letter, and the cycle is put into the sentence unchanged.
        QTest::newRow("unknown plan") << profile("enterprise", "quarterly") << "enterprise"
                                      << "enterprise plan, billed quarterly." + manage;
    }

    void billingText()
    {
        QFETCH(std::optional<backend::Profile>, profile);
        QFETCH(QString, label);
        QFETCH(QString, text);
        // `planLabelOf` takes a plain string, so the test replaces a missing or empty plan with
        // free itself. `billingTextOf` gets the whole optional profile and has to do that on its
        // own.
        const QString plan =
            profile && profile->plan && !profile->plan->isEmpty() ? *profile->plan : "free";
        QCOMPARE(SettingsController::planLabelOf(plan), label);
        QCOMPARE(SettingsController::billingTextOf(profile, QStringLiteral("velmora.com")), text);
    }

    void deleteQuestion()
    {
        // The question depends on the name alone, so a controller without a backend is enough.
        SettingsController c;
        QCOMPARE(c.deleteQuestion(QStringLiteral("Travel Planner")),
                 QString::fromUtf8("Permanently delete \"Travel Planner\"? This can't be undone "
                                   "\u2014 it removes the assistant for everyone who installed "
                                   "it, not just you."));
    }

    void deleteIsOptimistic_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("backend agrees") << false;
        QTest::newRow("backend refuses") << true;
    }

    void deleteIsOptimistic()
    {
        QFETCH(bool, fails);
        Fixture f;
        f.always("GET profiles", ScriptedReply::json(200, kProfile));
        f.always("GET assistants", ScriptedReply::json(200, kOwn));
        f.loadAndWait();
        // With the reply held, the list can be looked at while the deletion is still undecided.
        f.queue("DELETE assistants", ScriptedReply::hold());
        f.controller.deleteAssistant(QStringLiteral("a1"));
        // Checked straight after the call, before any event is processed: the row goes without
        // waiting for the server.
        QCOMPARE(names(f.controller.assistants()), QStringList({"Travel Planner"}));
        QTRY_COMPARE(f.server.heldCount(), 1);
        QVERIFY(f.sent("DELETE assistants").constFirst().query().contains("id=eq.a1"));
        QSignalSpy answered(&f.network, &QNetworkAccessManager::finished);
        f.server.respondHeld(fails ? TableScript::failure(403) : TableScript::ok());
        QVERIFY(answered.wait(5000));
        if (fails) {
            // A refusal puts the row back in its old place at the top, not at the end.
            QCOMPARE(names(f.controller.assistants()),
                     QStringList({"Research Analyst", "Travel Planner"}));
            QCOMPARE(f.controller.error(), QStringLiteral("Failed to delete assistant."));
        } else {
            QCOMPARE(names(f.controller.assistants()), QStringList({"Travel Planner"}));
            QVERIFY(f.controller.error().isEmpty());
        }
    }

    // Each deletion remembers the list as it was when it began, and its failure restores that list
    // whole. Here a1 remembers both rows, while a2, deleted second, remembers only its own row,
    // since a1 had already gone from the list.
    void concurrentDeletionsRollBackToTheirOwnList()
    {
        Fixture f;
        f.always("GET profiles", ScriptedReply::json(200, kProfile));
        f.always("GET assistants", ScriptedReply::json(200, kOwn));
        f.loadAndWait();
        f.queue("DELETE assistants", ScriptedReply::hold());
        f.queue("DELETE assistants", ScriptedReply::hold());
        f.controller.deleteAssistant(QStringLiteral("a1"));
        f.controller.deleteAssistant(QStringLiteral("a2"));
        QCOMPARE(f.controller.assistants()->count(), 0);
        QTRY_COMPARE(f.server.heldCount(), 2);
        // a1's failure first brings back both rows (the list when it was deleted), a2's then
        // the list without a1. Held requests are answered in the order they arrived.
        const bool a1First = f.sent("DELETE assistants").constFirst().query().contains("id=eq.a1");
        // The requests may reach the server in either order, so both are accepted. The failure
        // handled last decides the final list: one row when a2 fails last, both rows when a1 does.
        if (a1First) {
            f.server.respondHeld(TableScript::failure());
            // Waiting for this state before releasing the second failure keeps the two rollbacks
            // apart, so that each can be seen.
            QTRY_COMPARE(f.controller.assistants()->count(), 2);
            f.server.respondHeld(TableScript::failure());
            QTRY_COMPARE(names(f.controller.assistants()), QStringList({"Travel Planner"}));
        } else {
            f.server.respondHeld(TableScript::failure());
            QTRY_COMPARE(names(f.controller.assistants()), QStringList({"Travel Planner"}));
            f.server.respondHeld(TableScript::failure());
            QTRY_COMPARE(f.controller.assistants()->count(), 2);
        }
        QCOMPARE(f.controller.error(), QStringLiteral("Failed to delete assistant."));
    }

    void savedRecordUpdatesItsRow()
    {
        Fixture f;
        f.always("GET profiles", ScriptedReply::json(200, kProfile));
        f.always("GET assistants", ScriptedReply::json(200, kOwn));
        f.loadAndWait();
        QSignalSpy updated(&f.controller, &SettingsController::assistantUpdated);
        // Only the id, name and category are set. The id selects the row, and the status and owner
        // are left out on purpose for the checks below.
        backend::Assistant saved;
        saved.id = QStringLiteral("a2");
        saved.name = QStringLiteral("Trip Planner");
        saved.category = QStringLiteral("Lifestyle");
        f.controller.assistantSaved(saved);
        // The renamed assistant keeps its position; the row is updated, not removed and added
        // again.
        QCOMPARE(names(f.controller.assistants()),
                 QStringList({"Research Analyst", "Trip Planner"}));
        QCOMPARE(updated.size(), 1);
        // The signal's first argument is the merged record, keyed by the backend's column names,
        // so it also holds values that were never in `saved`.
        const QVariantMap record = updated[0][0].toMap();
        QCOMPARE(record.value("category").toString(), QStringLiteral("Lifestyle"));
        // What the saved record lacks keeps the listed value.
        QCOMPARE(record.value("status").toString(), QStringLiteral("draft"));
        QCOMPARE(record.value("owner_id").toString(), QStringLiteral("u-1"));
        // A record of an assistant that is not listed changes nothing.
        saved.id = QStringLiteral("other");
        f.controller.assistantSaved(saved);
        // Still the one signal from before: an unknown id neither adds a row nor announces an
        // update.
        QCOMPARE(updated.size(), 1);
    }
};

QTEST_MAIN(TestSettingsController)
#include "tst_settingscontroller.moc"
