// The tasks view's controller against a scripted backend: the load algorithm, the task form, the
// optimistic deletion with its roll-back, and renames reported by the assistant window.
#include "support/tablescript.h"
#include "ui/tasks/taskscontroller.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace velmora;
using velmora::testing::ScriptedReply;
using velmora::testing::TableScript;
using velmora::ui::AssistantListModel;
using velmora::ui::TaskListModel;
using velmora::ui::TasksController;

namespace {

// A load of this answer yields two assistants, a1 and then a2. The entry for a1 carries its fields
// in full, with some set to null, while a2 leaves role, personality and context out altogether, so
// both a null and an absent key have to be accepted.
const QByteArray kWorkforce = R"([
  {"assistants": {"id": "a1", "name": "Research Analyst", "purpose": "Digs", "category": "Business",
                  "role": null, "personality": null, "context": "Facts", "owner_id": "u-1"}},
  {"assistants": null},
  {"assistants": {"id": "a2", "name": "Copy Editor", "purpose": null, "category": null,
                  "owner_id": "u-2"}}
])";

// The output defaults to JSON null, as for a task that has produced nothing; a QString converts to
// QJsonValue on its own, so callers can pass plain text. The title is built from the id, so t1
// becomes "Task t1". The creation time is the same for each row, so it cannot tell one row from
// another.
QByteArray taskRow(const QString& id, const QString& assistant, const QString& status,
                   const QJsonValue& output = QJsonValue::Null)
{
    return QJsonDocument(QJsonObject{{"id", id},
                                     {"title", "Task " + id},
                                     {"status", status},
                                     {"output", output},
                                     {"assistant_id", assistant},
                                     {"created_at", "2026-01-01T00:00:00Z"}})
        .toJson(QJsonDocument::Compact);
}

// The items are already serialized objects and are joined as raw bytes, so an item that is not
// valid JSON spoils the whole array. An empty list gives "[]".
QByteArray rows(const QList<QByteArray>& items)
{
    return '[' + items.join(',') + ']';
}

// Each row covers a different case: t1 has a null output and an underscore in its status, t2 has
// an output of two lines, and t3 belongs to an assistant id that kWorkforce does not contain.
const QByteArray kThreeTasks =
    rows({taskRow("t1", "a1", "in_progress"), taskRow("t2", "a2", "done", "Line one\n  two"),
          taskRow("t3", "gone", "pending")});

// The ids come back in row order, so comparing them with a list catches a wrong order as well as a
// missing or surplus task.
QStringList taskIds(const TaskListModel* model)
{
    return velmora::testing::column(model, TaskListModel::IdRole);
}

QStringList names(const AssistantListModel* model)
{
    return velmora::testing::column(model, AssistantListModel::NameRole);
}

// The two model testers watch the controller's models through each test and fail it when a model
// breaks the item model rules, such as a row count that does not match its signals. They are
// members of the derived struct, so they are built after the controller in the base and destroyed
// before it.
struct Fixture : velmora::testing::ScreenScript<TasksController>
{
    QAbstractItemModelTester workforceTester{controller.workforce()};
    QAbstractItemModelTester tasksTester{controller.tasks()};

    // Called by the test rather than by a constructor, so that a test can script other answers
    // instead. An answer given with always() stands for each matching request, and one given with
    // queue() is used once, ahead of it.
    void standardAnswers()
    {
        always("GET workforce_items", ScriptedReply::json(200, kWorkforce));
        always("GET tasks", ScriptedReply::json(200, kThreeTasks));
    }
};

} // namespace

// Tests that talk to the backend build their own Fixture, so no answer, request or controller
// state passes from one to the next. Qt Test runs a slot once for each row of the slot with the
// same name and the ending _data.
class TestTasksController : public QObject
{
    Q_OBJECT

private slots:
    void firstLoadReadsWorkforceThenTasks()
    {
        Fixture f;
        f.standardAnswers();
        // This holds before load() has been called: a controller starts out as loading, and the
        // first load ends that state.
        QVERIFY(f.controller.loading());
        f.loadAndWait();

        QVERIFY(!f.controller.loading());
        QVERIFY(f.controller.error().isEmpty());
        // The row without its assistant is dropped; the order is the backend's.
        QCOMPARE(names(f.controller.workforce()), QStringList({"Research Analyst", "Copy Editor"}));
        // Nothing was chosen before the load, so the first assistant of the workforce becomes the
        // choice.
        QCOMPARE(f.controller.chosenAssistant(), QStringLiteral("a1"));
        QCOMPARE(taskIds(f.controller.tasks()), QStringList({"t1", "t2", "t3"}));
        // The options offer the same assistants as the workforce model, as maps with the id under
        // "value" and the name under "label".
        const QVariantList options = f.controller.assistantOptions();
        QCOMPARE(options.size(), 2);
        QCOMPARE(options[1].toMap().value("value").toString(), QStringLiteral("a2"));
        QCOMPARE(options[1].toMap().value("label").toString(), QStringLiteral("Copy Editor"));

        // Two reads, the task read after the workforce read, each filtered on the user.
        const auto& requests = f.server.requests();
        // The exact count matters: a repeated or additional read would fail here even if the two
        // expected ones were present.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(TableScript::keyOf(requests[0]), QByteArray("GET workforce_items"));
        QCOMPARE(TableScript::keyOf(requests[1]), QByteArray("GET tasks"));
        // Looking for parts of the query leaves the order of its parameters free.
        QVERIFY(requests[1].query().contains("user_id=eq.u-1"));
        QVERIFY(requests[1].query().contains("limit=50"));
    }

    // A task row carries only the id of its assistant, so the name shown has to be looked up in
    // the workforce read before it. For t3 the id "gone" finds nothing and the fallback text
    // appears.
    void taskRowsShowStatusAssistantAndOutput()
    {
        Fixture f;
        f.standardAnswers();
        f.loadAndWait();
        const TaskListModel* tasks = f.controller.tasks();
        auto at = [&](int row, int role) {
            return tasks->data(tasks->index(row), role).toString();
        };
        QCOMPARE(at(0, TaskListModel::StatusTextRole), QStringLiteral("in progress"));
        QCOMPARE(at(0, TaskListModel::AssistantNameRole), QStringLiteral("Research Analyst"));
        // A null output reads as an empty string, not as the word "null".
        QCOMPARE(at(0, TaskListModel::OutputRole), QString());
        // The line break and the blanks that follow it come through unchanged.
        QCOMPARE(at(1, TaskListModel::OutputRole), QStringLiteral("Line one\n  two"));
        QCOMPARE(at(2, TaskListModel::AssistantNameRole), QStringLiteral("Unknown assistant"));
        QCOMPARE(at(2, TaskListModel::StatusTextRole), QStringLiteral("pending"));
    }

    // The first underscore becomes a space and later ones stay. "in_progress" has a single
    // underscore and cannot show that rule, which is why "waiting_for_review" is here, giving
    // "waiting for_review". Words without an underscore pass through as they are.
    void statusText_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("shown");
        QTest::newRow("in_progress") << "in_progress"
                                     << "in progress";
        QTest::newRow("only the first underscore") << "waiting_for_review"
                                                   << "waiting for_review";
        QTest::newRow("unknown word") << "archived"
                                      << "archived";
        QTest::newRow("empty") << ""
                               << "";
    }

    void statusText()
    {
        QFETCH(QString, status);
        QFETCH(QString, shown);
        QCOMPARE(TaskListModel::statusText(status), shown);
    }

    void longOutputIsKeptWhole()
    {
        Fixture f;
        // The text is 102400 letters and then four more characters, a line break and "end". A cut
        // anywhere, even one that loses just the tail, makes the comparison fail.
        const QString output = QString(100 * 1024, QLatin1Char('x')) + "\nend";
        f.always("GET workforce_items", ScriptedReply::json(200, kWorkforce));
        f.always("GET tasks",
                 ScriptedReply::json(200, rows({taskRow("t1", "a1", "done", output)})));
        f.loadAndWait();
        QCOMPARE(f.controller.tasks()
                     ->data(f.controller.tasks()->index(0), TaskListModel::OutputRole)
                     .toString(),
                 output);
    }

    // Either read failing gives the one text; what was read before the failure stays.
    void failedReads_data()
    {
        QTest::addColumn<bool>("workforceFails");
        QTest::addColumn<bool>("tasksFail");
        QTest::addColumn<int>("workforceCount");
        QTest::addColumn<int>("taskRequests");
        // Without a workforce the load stops, so no task read is sent and both counts are 0.
        QTest::newRow("workforce read fails") << true << false << 0 << 0;
        // The workforce was read before the failure, so its two assistants stay, and the one task
        // request is the read that failed.
        QTest::newRow("task read fails") << false << true << 2 << 1;
        QTest::newRow("unreachable workforce") << true << false << 0 << 0;
    }

    void failedReads()
    {
        QFETCH(bool, workforceFails);
        QFETCH(bool, tasksFail);
        QFETCH(int, workforceCount);
        QFETCH(int, taskRequests);
        Fixture f;
        // The closed connection has no column of its own and is picked by the row's tag. It must
        // end like an error status does, although no answer arrives at all.
        if (QByteArray(QTest::currentDataTag()) == "unreachable workforce")
            f.always("GET workforce_items", ScriptedReply::close());
        else
            f.always("GET workforce_items", workforceFails ? TableScript::failure(400)
                                                           : ScriptedReply::json(200, kWorkforce));
        f.always("GET tasks",
                 tasksFail ? TableScript::failure() : ScriptedReply::json(200, kThreeTasks));
        f.loadAndWait();
        // The text speaks of the workforce even when it was the task read that failed.
        QCOMPARE(f.controller.error(), QStringLiteral("Failed to load workforce."));
        QVERIFY(!f.controller.loading());
        QCOMPARE(f.controller.workforce()->count(), workforceCount);
        QCOMPARE(f.controller.tasks()->count(), 0);
        // The number of task requests shows where the load stopped, which the error text alone
        // cannot tell.
        QCOMPARE(f.sent("GET tasks").size(), taskRequests);
    }

    void failedTaskReadKeepsEarlierTasks()
    {
        Fixture f;
        f.standardAnswers();
        f.loadAndWait();
        // This failure is used up by the next task read. The load after that meets the standing
        // answer again and succeeds.
        f.queue("GET tasks", TableScript::failure());
        f.loadAndWait();
        QCOMPARE(f.controller.error(), QStringLiteral("Failed to load workforce."));
        QCOMPARE(taskIds(f.controller.tasks()), QStringList({"t1", "t2", "t3"}));
        // The next good load clears the error.
        f.loadAndWait();
        QVERIFY(f.controller.error().isEmpty());
    }

    void choiceSurvivesLoads()
    {
        Fixture f;
        f.standardAnswers();
        f.loadAndWait();
        // The first load chose a1 by itself. Choosing a2 here shows that a later load does not put
        // the first assistant back.
        f.controller.setChosenAssistant(QStringLiteral("a2"));
        f.loadAndWait();
        QCOMPARE(f.controller.chosenAssistant(), QStringLiteral("a2"));
        // Even a choice that is no longer in the workforce is kept.
        f.controller.setChosenAssistant(QStringLiteral("left"));
        f.loadAndWait();
        QCOMPARE(f.controller.chosenAssistant(), QStringLiteral("left"));
    }

    void emptyWorkforceChoosesNothing()
    {
        Fixture f;
        // An empty array is a successful read with no rows, so there is no first assistant to
        // choose and the choice stays empty.
        f.always("GET workforce_items", ScriptedReply::json(200, "[]"));
        f.always("GET tasks", ScriptedReply::json(200, kThreeTasks));
        f.loadAndWait();
        QVERIFY(f.controller.chosenAssistant().isEmpty());
        QCOMPARE(f.controller.workforce()->count(), 0);
        QVERIFY(f.controller.noAssistantsText().endsWith(" on velmora.com."));
    }

    void loadingShowsOnlyUntilFirstLoad()
    {
        Fixture f;
        f.standardAnswers();
        f.loadAndWait();
        // The spy starts after the first load, so the count of 0 at the end covers just the later
        // loads.
        QSignalSpy loadingChanges(&f.controller, &TasksController::loadingChanged);
        // Holding the workforce answer keeps the second load unfinished, so that loading() can be
        // looked at while it runs.
        f.queue("GET workforce_items", ScriptedReply::hold());
        f.controller.load();
        QTRY_COMPARE(f.server.heldCount(), 1);
        QVERIFY(!f.controller.loading());
        // A second load while the first runs is not refused.
        f.controller.load();
        // Three workforce reads: the first load, the held one and the one sent beside it.
        QTRY_COMPARE(f.sent("GET workforce_items").size(), 3);
        f.server.respondHeld(ScriptedReply::json(200, kWorkforce));
        // Three task reads again, one for each load, so the held load also runs to its end once it
        // is answered.
        QTRY_COMPARE(f.sent("GET tasks").size(), 3);
        QCOMPARE(loadingChanges.size(), 0);
    }

    // Drafts that send nothing: no request, the draft stays, only the empty one gets the notice.
    void refusedSubmit_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("notice");
        // Blanks alone are refused like an empty draft, but without the notice, and so is a proper
        // draft with no assistant.
        QTest::newRow("empty draft") << ""
                                     << "a1" << true;
        QTest::newRow("blanks only") << "  \t "
                                     << "a1" << false;
        QTest::newRow("no assistant chosen") << "Write it"
                                             << "" << false;
    }

    void refusedSubmit()
    {
        QFETCH(QString, draft);
        QFETCH(QString, chosen);
        QFETCH(bool, notice);
        Fixture f;
        f.standardAnswers();
        f.loadAndWait();
        // The load has already chosen a1, so the row without an assistant depends on this call to
        // empty the choice.
        f.controller.setChosenAssistant(chosen);
        f.controller.setDraft(draft);
        // Forgets the requests of the first load, so the counts below start from zero.
        f.server.clearRequests();
        f.controller.submit();
        QCOMPARE(f.controller.requiredHint(),
                 notice ? QStringLiteral("Please fill out this field.") : QString());
        QVERIFY(!f.controller.submitting());
        QCOMPARE(f.controller.draft(), draft);
        // Give a request every chance to leave, then prove none did.
        f.controller.load();
        // A load reads the workforce before the tasks, so once its task read has arrived a whole
        // round trip has passed since submit(), and a POST would have been recorded.
        QTRY_COMPARE(f.sent("GET tasks").size(), 1);
        QCOMPARE(f.sent("POST tasks").size(), 0);
        // The notice goes as soon as the draft changes, without another submit.
        if (notice) {
            f.controller.setDraft(QStringLiteral("typed"));
            QVERIFY(f.controller.requiredHint().isEmpty());
        }
    }

    void submitSendsTrimmedTitleAndReloads()
    {
        Fixture f;
        f.standardAnswers();
        f.loadAndWait();
        f.controller.setChosenAssistant(QStringLiteral("a2"));
        f.controller.setDraft(QStringLiteral("  Proofread the newsletter \n"));
        f.queue("POST tasks", ScriptedReply::empty(201));
        // The reload after the submit stops at this held answer, which leaves time to look at the
        // state between the accepted task and the end of the load.
        f.queue("GET workforce_items", ScriptedReply::hold());
        // Clearing the requests leaves the scripted answers in place, so the two queued above are
        // still used.
        f.server.clearRequests();

        f.controller.submit();
        // The flag is set within submit() itself, before any answer, and that is what lets the
        // second call below be refused.
        QVERIFY(f.controller.submitting());
        // Enter again while submitting does nothing.
        f.controller.submit();
        // A held workforce read means that the POST has been answered and the reload has begun.
        QTRY_COMPARE(f.server.heldCount(), 1);
        QCOMPARE(f.sent("POST tasks").size(), 1);
        const QJsonObject body = TableScript::bodyOf(f.sent("POST tasks").constFirst());
        QCOMPARE(body.value("user_id").toString(), QStringLiteral("u-1"));
        QCOMPARE(body.value("assistant_id").toString(), QStringLiteral("a2"));
        QCOMPARE(body.value("title").toString(), QStringLiteral("Proofread the newsletter"));
        // The controller sends no status for a new task.
        QVERIFY(!body.contains("status"));
        QVERIFY(f.controller.draft().isEmpty());
        // Submitting lasts until the load that follows has ended.
        QVERIFY(f.controller.submitting());
        f.server.respondHeld(ScriptedReply::json(200, kWorkforce));
        QTRY_VERIFY(!f.controller.submitting());
        QCOMPARE(f.sent("GET tasks").size(), 1);
        QCOMPARE(f.controller.chosenAssistant(), QStringLiteral("a2"));
    }

    void failedSubmitKeepsDraft()
    {
        Fixture f;
        f.standardAnswers();
        f.loadAndWait();
        // No assistant is set here: the load chose a1, so this draft is not refused before it is
        // sent.
        f.controller.setDraft(QStringLiteral("Do it"));
        f.queue("POST tasks", TableScript::failure(403));
        f.server.clearRequests();
        QSignalSpy submitting(&f.controller, &TasksController::submittingChanged);
        f.controller.submit();
        QTRY_VERIFY(!f.controller.submitting());
        // Two changes, one when the submit begins and one when the failure ends it.
        QCOMPARE(submitting.size(), 2);
        QCOMPARE(f.controller.error(), QStringLiteral("Failed to submit task."));
        QCOMPARE(f.controller.draft(), QStringLiteral("Do it"));
        // A failed submit is not followed by a reload. The requests were cleared before it, so
        // even one workforce read would show.
        QCOMPARE(f.sent("GET workforce_items").size(), 0);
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
        f.standardAnswers();
        f.loadAndWait();
        // The held answer separates the two moments: the row must go while the backend has not yet
        // spoken.
        f.queue("DELETE tasks", ScriptedReply::hold());
        f.controller.deleteTask(QStringLiteral("t2"));
        // Gone at once, before any answer.
        QCOMPARE(taskIds(f.controller.tasks()), QStringList({"t1", "t3"}));
        QTRY_COMPARE(f.server.heldCount(), 1);
        QVERIFY(f.sent("DELETE tasks").constFirst().query().contains("id=eq.t2"));
        // When the backend agrees, the answer changes nothing that could be polled for, so the
        // test waits for the network to report the reply as finished. The spy is made after the
        // first load and so does not count its replies.
        QSignalSpy answered(&f.network, &QNetworkAccessManager::finished);
        f.server.respondHeld(fails ? TableScript::failure() : TableScript::ok());
        QVERIFY(answered.wait(5000));
        if (fails) {
            // The row returns to its old place between t1 and t3, not to the end.
            QCOMPARE(taskIds(f.controller.tasks()), QStringList({"t1", "t2", "t3"}));
            QCOMPARE(f.controller.error(), QStringLiteral("Failed to delete task."));
        } else {
            QCOMPARE(taskIds(f.controller.tasks()), QStringList({"t1", "t3"}));
            QVERIFY(f.controller.error().isEmpty());
        }
    }

    // Each failed deletion puts back the list as it stood when that deletion was asked for.
    void concurrentDeletions()
    {
        Fixture f;
        f.standardAnswers();
        f.loadAndWait();
        // Both deletions must be open at once. The list remembered for t1 is t1, t2, t3 and the
        // one for t2 is t2, t3, and the second of these is what the failure brings back.
        f.queue("DELETE tasks", ScriptedReply::hold());
        f.queue("DELETE tasks", ScriptedReply::hold());
        f.controller.deleteTask(QStringLiteral("t1"));
        f.controller.deleteTask(QStringLiteral("t2"));
        QCOMPARE(taskIds(f.controller.tasks()), QStringList({"t3"}));
        QTRY_COMPARE(f.server.heldCount(), 2);
        // Held requests are answered in the order they arrived: t1 is gone for good, t2 comes
        // back as the list stood when it was deleted (t1 already gone).
        const bool t1First = f.sent("DELETE tasks").constFirst().query().contains("id=eq.t1");
        // The two requests may reach the server in either order, so the answers are matched to the
        // ids: t1 gets the success and t2 the failure whichever came first.
        f.server.respondHeld(t1First ? TableScript::ok() : TableScript::failure());
        f.server.respondHeld(t1First ? TableScript::failure() : TableScript::ok());
        QTRY_COMPARE(taskIds(f.controller.tasks()), QStringList({"t2", "t3"}));
        QCOMPARE(f.controller.error(), QStringLiteral("Failed to delete task."));
    }

    void deleteDoesNotClearError()
    {
        Fixture f;
        f.standardAnswers();
        f.loadAndWait();
        f.queue("GET tasks", TableScript::failure());
        f.loadAndWait();
        // The task t3 is still listed although the last load failed, because a failed read keeps
        // the earlier tasks.
        f.queue("DELETE tasks", TableScript::ok());
        f.controller.deleteTask(QStringLiteral("t3"));
        QTRY_COMPARE(f.sent("DELETE tasks").size(), 1);
        QCOMPARE(f.controller.error(), QStringLiteral("Failed to load workforce."));
    }

    void savedAssistantRenamesEverywhere()
    {
        Fixture f;
        f.standardAnswers();
        f.loadAndWait();
        QSignalSpy updated(&f.controller, &TasksController::assistantUpdated);
        QSignalSpy options(&f.controller, &TasksController::assistantOptionsChanged);
        // This is a copy, so changing it does not touch the model. It keeps the id a1, while its
        // name and context change.
        backend::Assistant renamed = f.controller.workforce()->assistants().constFirst();
        renamed.name = QStringLiteral("Market Analyst");
        renamed.context = std::nullopt;
        f.controller.assistantSaved(renamed);

        QCOMPARE(names(f.controller.workforce()), QStringList({"Market Analyst", "Copy Editor"}));
        // The first task belongs to a1 and takes the new name without a new load.
        QCOMPARE(f.controller.tasks()->data(f.controller.tasks()->index(0),
                                            TaskListModel::AssistantNameRole),
                 QVariant(QStringLiteral("Market Analyst")));
        QCOMPARE(options.size(), 1);
        QCOMPARE(f.controller.assistantOptions()[0].toMap().value("label").toString(),
                 QStringLiteral("Market Analyst"));
        QCOMPARE(updated.size(), 1);
        QCOMPARE(updated[0][0].toMap().value("name").toString(), QStringLiteral("Market Analyst"));
        // The cleared context must be reported as null, not as the earlier "Facts".
        QVERIFY(updated[0][0].toMap().value("context").isNull());
    }

    void answersAfterTheViewWentAreDropped()
    {
        Fixture f;
        // Both controllers' workforce reads are held, so the test decides when each is answered.
        f.always("GET workforce_items", ScriptedReply::hold());
        f.always("GET tasks", ScriptedReply::json(200, kThreeTasks));
        // Created on the heap so that it can be destroyed while its request is open. It shares the
        // fixture's client, which lives on after it.
        auto* gone = new TasksController;
        gone->setBackend(f.client.get());
        gone->setUserId(QStringLiteral("u-1"));
        gone->load();
        // Waiting here makes this controller's request the first one held, so the first answer
        // below is the one whose receiver is gone.
        QTRY_COMPARE(f.server.heldCount(), 1);
        f.controller.load();
        QTRY_COMPARE(f.server.heldCount(), 2);
        // The view goes with its controller; then the answers arrive, its own first.
        delete gone;
        f.server.respondHeld(ScriptedReply::json(200, kWorkforce));
        f.server.respondHeld(ScriptedReply::json(200, kWorkforce));
        QTRY_COMPARE(f.controller.tasks()->count(), 3);
        // Two more round trips of the live controller: the dropped answer had all that time to
        // send a task read, and sent none.
        f.always("GET workforce_items", ScriptedReply::json(200, kWorkforce));
        f.loadAndWait();
        // The two task reads belong to the two loads of the live controller; a third would come
        // from the deleted one.
        QCOMPARE(f.sent("GET tasks").size(), 2);
    }
};

// The test class is defined in this source file, so the code moc generates for it is included
// below.
QTEST_MAIN(TestTasksController)
#include "tst_taskscontroller.moc"
