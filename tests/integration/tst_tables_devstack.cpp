// The table operations against the real devstack on a real database, with separate users to
// show that each sees and changes only what is theirs.
#include "backend/tables.h"
#include "tst_tables_fixture.h"

using namespace tablestest;

namespace {

// Keeps the order of the list, though the tests here only ask whether an id is in it.
QStringList idsOf(const QList<ChatSummary>& chats)
{
    QStringList ids;
    for (const auto& chat : chats)
        ids << chat.id;
    return ids;
}

// Keeps the backend's order, which the test of the fifty newest tasks compares entry by entry.
QStringList titlesOf(const QList<Task>& tasks)
{
    QStringList titles;
    for (const auto& task : tasks)
        titles << task.title;
    return titles;
}

// Reads the assistant back from the backend as its owner, so a test sees what was really stored
// and not what an update call answered. It is empty when no listed assistant has the id, which is
// how a deletion is confirmed.
std::optional<Assistant> ownAssistant(User& owner, const QString& id)
{
    const auto own = run(tables::listOwnAssistants(owner.c(), owner.id));
    for (const auto& a : own.data) {
        if (a.id == id)
            return a;
    }
    return std::nullopt;
}

} // namespace

// Users A and B are shared by the tests, which run in the order of declaration and leave rows
// behind. Checks on A's lists must allow for that; tests that need an exact list or a damaged
// account create a user of their own.
class TestTablesDevstack : public QObject
{
    Q_OBJECT
    std::optional<DevstackEnv> env;
    std::unique_ptr<User> a;
    std::unique_ptr<User> b;

private slots:
    // Qt Test runs this first and runs none of the tests if it fails or skips, so they use env, a
    // and b without checking them.
    void initTestCase()
    {
        VELMORA_REQUIRE_DEVSTACK(loaded);
        env = loaded;
        a = newUser(*env, "tables-a");
        b = newUser(*env, "tables-b");
        // With one and the same user the isolation tests would prove nothing.
        QVERIFY(a->id != b->id);
    }

    void chatsAndMessagesRoundTrip()
    {
        const auto first = run(tables::createChat(a->c(), a->id, "First chat"));
        QVERIFY(first.ok());
        QVERIFY(first.data && !first.data->id.isEmpty());
        QCOMPARE(first.data->title, "First chat");
        const auto second = run(tables::createChat(a->c(), a->id, "Second chat"));
        QVERIFY(second.ok() && second.data);

        const auto chats = run(tables::listChats(a->c()));
        QVERIFY(chats.ok());
        // Not an exact count, since A may own other chats. The two just created must still lead
        // the list, newest first.
        QVERIFY(chats.data.size() >= 2);
        QCOMPARE(chats.data[0], *second.data);
        QCOMPARE(chats.data[1], *first.data);

        // Double spaces, a line break, markup and a character outside ASCII: the text must come
        // back exactly as typed, neither trimmed nor escaped.
        const QString typed =
            QString::fromUtf8("Two  spaces,\nline two, <b>not bold</b> \u2014 ok");
        QVERIFY(run(tables::addMessage(a->c(), first.data->id, "user", typed)).ok());
        QVERIFY(run(tables::addMessage(a->c(), first.data->id, "assistant", "Reply")).ok());
        const auto messages = run(tables::listMessages(a->c(), first.data->id));
        QVERIFY(messages.ok());
        // Messages come oldest first, the reverse of the chat list.
        QCOMPARE(messages.data, (QList<ChatMessage>{{"user", typed}, {"assistant", "Reply"}}));
    }

    void chatsStayWithTheirUser()
    {
        const auto chat = run(tables::createChat(a->c(), a->id, "A's secret chat"));
        QVERIFY(chat.ok() && chat.data);
        const QString chatId = chat.data->id;
        QVERIFY(run(tables::addMessage(a->c(), chatId, "user", "private words")).ok());

        // The request names no user: the backend's row-level security alone keeps A's chat away.
        const auto bOwn = run(tables::listChats(b->c()));
        QVERIFY(bOwn.ok());
        QVERIFY(!idsOf(bOwn.data).contains(chatId));

        const auto bMessages = run(tables::listMessages(b->c(), chatId));
        // Reading someone else's chat is no error: the rows are filtered out and the request
        // succeeds with an empty list. Writing into it, below, is refused.
        QVERIFY(bMessages.ok());
        QVERIFY(bMessages.data.isEmpty());

        const auto bWrites = run(tables::addMessage(b->c(), chatId, "user", "intruder"));
        QVERIFY(!bWrites.ok());
        QCOMPARE(bWrites.error->code, "42501");

        run(tables::deleteChat(b->c(), chatId)); // hidden from B: affects nothing
        // The answer to B's deletion is not looked at; what counts is that A still finds the chat
        // and its message.
        QVERIFY(idsOf(run(tables::listChats(a->c())).data).contains(chatId));
        const auto aMessages = run(tables::listMessages(a->c(), chatId));
        QCOMPARE(aMessages.data, (QList<ChatMessage>{{"user", "private words"}}));
    }

    void deletingAChatTakesItsMessages()
    {
        const auto chat = run(tables::createChat(a->c(), a->id, "Short-lived"));
        QVERIFY(chat.ok() && chat.data);
        const QString chatId = chat.data->id;
        QVERIFY(run(tables::addMessage(a->c(), chatId, "user", "hello")).ok());

        const auto deleted = run(tables::deleteChat(a->c(), chatId));
        QVERIFY(deleted.ok());
        QVERIFY(!idsOf(run(tables::listChats(a->c())).data).contains(chatId));
        // Counted in the database itself, because a listing could be empty merely because the
        // messages are hidden. The id is passed as a variable, which :'chat' inserts as a quoted
        // literal before the cast.
        const auto left = runSql(
            *env, "select count(*) from public.quorvane_messages where chat_id = :'chat'::uuid;",
            {{"chat", chatId}});
        // The count arrives as text. A failed query gives no value and so cannot pass for zero.
        QCOMPARE(left, std::optional<QString>("0"));
    }

    void workforceAndTaskRoundTrip()
    {
        const QString assistantId = createAssistant(*a, {{"name", "Nova"},
                                                         {"purpose", "Writes plans"},
                                                         {"category", "Writing"},
                                                         {"role", "Planner"},
                                                         {"personality", "Calm"},
                                                         {"context", "Fact one\nFact two"}});
        QVERIFY(!assistantId.isEmpty());
        QVERIFY(addToWorkforce(*a, assistantId));

        const auto workforce = run(tables::listWorkforce(a->c(), a->id));
        QVERIFY(workforce.ok());
        const auto assistants = assistantsOf(workforce.data);
        // Exactly one, because no other test here adds to A's workforce.
        QCOMPARE(assistants.size(), 1);
        const Assistant& nova = assistants.first();
        QCOMPARE(nova.id, assistantId);
        QCOMPARE(nova.name, "Nova");
        QCOMPARE(nova.purpose, QString("Writes plans"));
        QCOMPARE(nova.category, QString("Writing"));
        QCOMPARE(nova.role, QString("Planner"));
        QCOMPARE(nova.personality, QString("Calm"));
        QCOMPARE(nova.context, QString("Fact one\nFact two"));
        QCOMPARE(nova.ownerId, a->id);

        // The blanks and the line break around the text are expected to be gone from the title: "
        // Write the plan \n" becomes "Write the plan".
        QVERIFY(run(tables::submitTask(a->c(), a->id, assistantId, "  Write the plan \n")).ok());
        const auto tasks = run(tables::listTasks(a->c(), a->id));
        QVERIFY(tasks.ok());
        QVERIFY(!tasks.data.isEmpty());
        const Task task = tasks.data.first();
        QCOMPARE(task.title, "Write the plan");
        QCOMPARE(task.assistantId, assistantId);
        QVERIFY(!task.status.isEmpty());
        QVERIFY(!task.createdAt.isEmpty());

        // B sees none of it and cannot remove it.
        QVERIFY(run(tables::listWorkforce(b->c(), a->id)).data.isEmpty());
        // B asks with A's id on purpose. The task is known to exist, so an empty list shows that
        // access is decided by who asks and not by the id in the request.
        QVERIFY(run(tables::listTasks(b->c(), a->id)).data.isEmpty());
        QVERIFY(!titlesOf(run(tables::listTasks(b->c(), b->id)).data).contains("Write the plan"));
        run(tables::deleteTask(b->c(), task.id));
        // The same task still comes first, so B's deletion had no effect.
        QCOMPARE(run(tables::listTasks(a->c(), a->id)).data.first().id, task.id);

        QVERIFY(run(tables::deleteTask(a->c(), task.id)).ok());
        const auto after = run(tables::listTasks(a->c(), a->id));
        QVERIFY(after.ok());
        // Looks for the one id and does not expect an empty list, so other tasks of A's would do
        // no harm.
        for (const auto& t : after.data)
            QVERIFY(t.id != task.id);
    }

    void sixtyTasksListTheFiftyNewest()
    {
        // A new user, so that the list holds these sixty tasks and nothing else.
        auto c = newUser(*env, "tables-sixty");
        const QString assistantId = createAssistant(*c, {{"name", "Counter"}});
        QVERIFY(!assistantId.isEmpty());
        QStringList newestFirst;
        for (int i = 1; i <= 60; ++i) {
            // Padded to two digits, so 7 gives "Task 07".
            const QString title = QStringLiteral("Task %1").arg(i, 2, 10, QLatin1Char('0'));
            QVERIFY(run(tables::submitTask(c->c(), c->id, assistantId, title)).ok());
            // Each submission is waited for before the next, so the creation order follows the
            // numbers and prepending builds the expected order, newest first.
            newestFirst.prepend(title);
        }
        const auto tasks = run(tables::listTasks(c->c(), c->id));
        QVERIFY(tasks.ok());
        // The expected list runs from "Task 60" down to "Task 11"; "Task 10" to "Task 01" are cut
        // off.
        QCOMPARE(titlesOf(tasks.data), newestFirst.mid(0, 50));
    }

    void profileOfTheUser()
    {
        const auto profile = run(tables::loadProfile(a->c(), a->id));
        QVERIFY(profile.ok());
        QVERIFY(profile.data);
        // Nothing has set these for A, so they are the values a new account starts with. The full
        // name is absent, not an empty string.
        QCOMPARE(profile.data->plan, QString("free"));
        QCOMPARE(profile.data->billingCycle, QString("monthly"));
        QVERIFY(!profile.data->fullName);

        // Another user's profile is as good as missing.
        const auto other = run(tables::loadProfile(b->c(), a->id));
        QVERIFY(!other.ok());
        // A list without visible rows is a success, but the profile is asked for as a single
        // object, and PostgREST answers 406 with PGRST116 when no row fits.
        QCOMPARE(other.status, 406);
        QCOMPARE(other.error->code, "PGRST116");
    }

    void userWithoutProfileRowFails()
    {
        // A user of its own, because losing the profile row would break the profile test for A or
        // B.
        auto d = newUser(*env, "tables-noprofile");
        const auto removed =
            runSql(*env, "delete from public.profiles where id = :'uid'::uuid;", {{"uid", d->id}});
        // Without this check a failed deletion would show up below as a confusing profile error.
        QVERIFY2(removed.has_value(), "could not remove the profile row");
        const auto profile = run(tables::loadProfile(d->c(), d->id));
        QVERIFY(!profile.ok());
        QVERIFY(!profile.data);
        QCOMPARE(profile.status, 406);
        // The status is carried both by the result and by its error, and the two must agree.
        QCOMPARE(profile.error->status, 406);
        QCOMPARE(profile.error->code, "PGRST116");
    }

    void ownAssistantsNewestFirst()
    {
        // A new user makes the exact count of two possible, whatever A has created.
        auto e = newUser(*env, "tables-own");
        const QString older = createAssistant(*e, {{"name", "Older"}});
        const QString newer = createAssistant(*e, {{"name", "Newer"}, {"role", "Helper"}});
        QVERIFY(!older.isEmpty() && !newer.isEmpty());

        const auto own = run(tables::listOwnAssistants(e->c(), e->id));
        QVERIFY(own.ok());
        QCOMPARE(own.data.size(), 2);
        QCOMPARE(own.data[0].id, newer);
        QCOMPARE(own.data[0].role, QString("Helper"));
        QCOMPARE(own.data[1].id, older);
        // A role that was never given reads back as absent, and a status that was never given as
        // "draft".
        QVERIFY(!own.data[1].role);
        QCOMPARE(own.data[1].status, "draft");
        QCOMPARE(own.data[1].ownerId, e->id);

        QVERIFY(run(tables::listOwnAssistants(b->c(), e->id)).data.isEmpty());
    }

    void assistantUpdatesStoreNullForEmpty()
    {
        const QString id = createAssistant(
            *a, {{"name", "Editable"}, {"role", "Old role"}, {"context", "Old knowledge"}});
        QVERIFY(!id.isEmpty());

        QVERIFY(run(tables::updateAssistantContext(a->c(), id, "")).ok());
        auto stored = ownAssistant(*a, id);
        QVERIFY(stored);
        // Clearing the text stores null, so the field reads back as absent and not as an empty
        // string.
        QVERIFY(!stored->context);

        QVERIFY(run(tables::updateAssistantContext(a->c(), id, "  Kept as typed \n")).ok());
        // Unlike a task's title, this text keeps its outer blanks and line break.
        QCOMPARE(ownAssistant(*a, id)->context, QString("  Kept as typed \n"));

        // The first value is the name, the third the personality and the fifth the category.
        // Blanks alone count as empty.
        QVERIFY(
            run(tables::updateAssistantDetails(a->c(), id, {"   ", "", "Warm", "", "Sales"})).ok());
        stored = ownAssistant(*a, id);
        QVERIFY(stored);
        // The name is the exception: emptied, it stays an empty string, while role and purpose
        // become null.
        QCOMPARE(stored->name, "");
        QVERIFY(!stored->role);
        QCOMPARE(stored->personality, QString("Warm"));
        QVERIFY(!stored->purpose);
        QCOMPARE(stored->category, QString("Sales"));
    }

    // B may even see a published assistant of A's, but never change or delete it.
    void othersCannotChangeAnAssistant()
    {
        const QString id = createAssistant(
            *a, {{"name", "Atlas"}, {"context", "A's knowledge"}, {"status", "published"}});
        QVERIFY(!id.isEmpty());
        const auto before = ownAssistant(*a, id);
        QVERIFY(before);

        // The results of B's three calls are dropped, since a call that matches no row may still
        // report success. The comparison afterwards decides.
        run(tables::updateAssistantContext(b->c(), id, "B was here"));
        run(tables::updateAssistantDetails(b->c(), id, {"Hijacked", "", "", "", ""}));
        run(tables::deleteAssistant(b->c(), id));
        // Compares the whole record, so a single changed field fails, and so does a missing
        // assistant.
        QCOMPARE(ownAssistant(*a, id), before);

        // The same call works for the owner, which shows that B's attempt failed because of who
        // made it.
        QVERIFY(run(tables::deleteAssistant(a->c(), id)).ok());
        QVERIFY(!ownAssistant(*a, id));
    }
};

QTEST_GUILESS_MAIN(TestTablesDevstack)
#include "tst_tables_devstack.moc"
