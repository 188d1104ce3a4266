/*
 * Checks the requests built by the functions in the requests namespace as plain TableRequest
 * values; nothing is sent. One data-driven test compares each part of a request, the other only
 * the body of assistant updates with empty or blank texts. The helpers filters() and order()
 * flatten parts of the query to text, so a data row can state them as a string. Bodies are
 * compared byte for byte, so the order of the JSON keys counts too.
 */
#include "tables.h"

#include <QTest>

using namespace velmora::backend;

namespace {

// What list_workforce selects: the columns of assistants as one nested list, not columns of the
// workforce item itself.
const QString kSelectAssistantCols =
    "assistants(id, name, purpose, category, role, personality, context, owner_id)";
// A flat list for reading assistants directly; it asks for status as well.
const QString kOwnAssistantCols =
    "id, name, purpose, category, role, personality, context, owner_id, status";

// Joins the equality filters in the order the query holds them. One filter on id gives "id=c1",
// two would give "a=1&b=2", and none gives an empty text.
QString filters(const TableRequest& r)
{
    QStringList parts;
    for (const auto& [column, value] : r.query.eq)
        parts << column + "=" + value;
    return parts.join('&');
}

// Gives "created_at.desc" or "created_at.asc". Without a column the result is empty, whatever the
// direction flag says.
QString order(const TableRequest& r)
{
    if (r.query.orderColumn.isEmpty())
        return {};
    return r.query.orderColumn + (r.query.orderDescending ? ".desc" : ".asc");
}

} // namespace

class TestTableOps : public QObject
{
    Q_OBJECT
private slots:
    // Every operation's request as data: no encoding, no headers yet.
    void requestOfEachOperation_data()
    {
        QTest::addColumn<TableRequest>("request");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("select");
        QTest::addColumn<QString>("filters");
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("limit"); // -1: none
        QTest::addColumn<bool>("single");
        QTest::addColumn<bool>("returnRow");
        QTest::addColumn<QByteArray>("body"); // null: no body

        // A default QByteArray is null, which is not the same as empty; the test takes it to mean
        // that no body may be present.
        const QByteArray none;
        QTest::newRow("list_chats")
            << requests::listChats() << QByteArray("GET") << "quorvane_chats"
            << "id, title, created_at"
            << ""
            << "created_at.desc" << -1 << false << false << none;
        // The one operation that asks for the written row back: every column of it, as a single
        // object.
        QTest::newRow("create_chat")
            << requests::createChat("u1", "Plan a trip") << QByteArray("POST") << "quorvane_chats"
            << "*"
            << ""
            << "" << -1 << true << true << QByteArray(R"({"user_id":"u1","title":"Plan a trip"})");
        QTest::newRow("delete_chat")
            << requests::deleteChat("c1") << QByteArray("DELETE") << "quorvane_chats"
            << ""
            << "id=c1"
            << "" << -1 << false << false << none;
        // Ascending, so a conversation reads from its oldest message; the other ordered lists run
        // newest first.
        QTest::newRow("list_messages")
            << requests::listMessages("c1") << QByteArray("GET") << "quorvane_messages"
            << "role, content"
            << "chat_id=c1"
            << "created_at.asc" << -1 << false << false << none;
        // The message text goes out untouched: both blanks and the final newline stay, and quotes
        // and newline are only escaped for JSON.
        QTest::newRow("add_message") << requests::addMessage("c1", "assistant", "Hi  \"you\"\n")
                                     << QByteArray("POST") << "quorvane_messages"
                                     << ""
                                     << ""
                                     << "" << -1 << false << false
                                     << QByteArray("{\"chat_id\":\"c1\",\"role\":\"assistant\","
                                                   "\"content\":\"Hi  \\\"you\\\"\\n\"}");
        QTest::newRow("list_workforce") << requests::listWorkforce("u1") << QByteArray("GET")
                                        << "workforce_items" << kSelectAssistantCols << "user_id=u1"
                                        << "" << -1 << false << false << none;
        // The one list with a limit. Together with the descending order it yields the 50 newest
        // tasks.
        QTest::newRow("list_tasks") << requests::listTasks("u1") << QByteArray("GET") << "tasks"
                                    << "id, title, status, output, assistant_id, created_at"
                                    << "user_id=u1"
                                    << "created_at.desc" << 50 << false << false << none;
        // Unlike a message, a task title is trimmed: "  Draft the memo\n" is sent as "Draft the
        // memo".
        QTest::newRow("submit_task")
            << requests::submitTask("u1", "a1", "  Draft the memo\n") << QByteArray("POST")
            << "tasks"
            << ""
            << ""
            << "" << -1 << false << false
            << QByteArray(R"({"user_id":"u1","assistant_id":"a1","title":"Draft the memo"})");
        QTest::newRow("delete_task")
            << requests::deleteTask("t1") << QByteArray("DELETE") << "tasks"
            << ""
            << "id=t1"
            << "" << -1 << false << false << none;
        // Reads one object rather than a list. The flag for returning a row stays off, since
        // nothing is written.
        QTest::newRow("load_profile")
            << requests::loadProfile("u1") << QByteArray("GET") << "profiles"
            << "plan, billing_cycle, full_name"
            << "id=u1"
            << "" << -1 << true << false << none;
        QTest::newRow("list_own_assistants")
            << requests::listOwnAssistants("u1") << QByteArray("GET") << "assistants"
            << kOwnAssistantCols << "owner_id=u1"
            << "created_at.desc" << -1 << false << false << none;
        // The body names only the context column, so the update carries no values for the other
        // columns.
        QTest::newRow("update_assistant_context")
            << requests::updateAssistantContext("a1", "Facts") << QByteArray("PATCH")
            << "assistants"
            << ""
            << "id=a1"
            << "" << -1 << false << false << QByteArray(R"({"context":"Facts"})");
        // The texts in braces are name, role, personality, purpose and category, in that order,
        // and the body keeps it. The blanks around " Nova " are removed.
        QTest::newRow("update_assistant_details")
            << requests::updateAssistantDetails("a1", {" Nova ", "Editor", "Calm", "Write", "Art"})
            << QByteArray("PATCH") << "assistants"
            << ""
            << "id=a1"
            << "" << -1 << false << false
            << QByteArray(
                   R"({"name":"Nova","role":"Editor","personality":"Calm","purpose":"Write","category":"Art"})");
        QTest::newRow("delete_assistant")
            << requests::deleteAssistant("a1") << QByteArray("DELETE") << "assistants"
            << ""
            << "id=a1"
            << "" << -1 << false << false << none;
    }
    void requestOfEachOperation()
    {
        QFETCH(TableRequest, request);
        QFETCH(QByteArray, method);
        QFETCH(QString, table);
        QFETCH(QString, select);
        QFETCH(QString, filters);
        QFETCH(QString, order);
        QFETCH(int, limit);
        QFETCH(bool, single);
        QFETCH(bool, returnRow);
        QFETCH(QByteArray, body);

        QCOMPARE(request.method, method);
        QCOMPARE(request.table, table);
        QCOMPARE(request.query.select, select);
        // The leading colons are needed: the fetched local variable of the same name hides the
        // helper function. The same goes for order below.
        QCOMPARE(::filters(request), filters);
        QCOMPARE(::order(request), order);
        // A request without a limit is read as -1, the value the data rows use for none.
        QCOMPARE(request.query.limit.value_or(-1), limit);
        QCOMPARE(request.query.singleObject, single);
        QCOMPARE(request.query.returnRepresentation, returnRow);
        // Compared before the body is read, so both a missing body and an unexpected one fail
        // here.
        QCOMPARE(request.body.has_value(), !body.isNull());
        if (request.body)
            QCOMPARE(*request.body, body);
    }

    // Empty texts become null; blanks are kept except around the name, which is never null.
    void emptyValuesInAssistantUpdates_data()
    {
        QTest::addColumn<TableRequest>("request");
        QTest::addColumn<QByteArray>("body");
        // Clearing sends an explicit null; leaving the key out would not tell the server to change
        // the column.
        QTest::newRow("cleared knowledge")
            << requests::updateAssistantContext("a1", "") << QByteArray(R"({"context":null})");
        // Blanks alone do not count as empty, so they are sent as they are and not turned into
        // null.
        QTest::newRow("blank knowledge kept") << requests::updateAssistantContext("a1", "  \n")
                                              << QByteArray("{\"context\":\"  \\n\"}");
        // Five empty texts: the name goes out as an empty text, the other four as null.
        QTest::newRow("everything cleared")
            << requests::updateAssistantDetails("a1", {"", "", "", "", ""})
            << QByteArray(
                   R"({"name":"","role":null,"personality":null,"purpose":null,"category":null})");
        // The name " \t " trims to nothing and is sent as an empty text, while the two blanks of
        // the role survive, because only the name is trimmed.
        QTest::newRow("blank name sent empty, blank role kept")
            << requests::updateAssistantDetails("a1", {" \t ", "  ", "", "p", ""})
            << QByteArray(
                   R"({"name":"","role":"  ","personality":null,"purpose":"p","category":null})");
    }
    void emptyValuesInAssistantUpdates()
    {
        QFETCH(TableRequest, request);
        QFETCH(QByteArray, body);
        // Ends the test if there is no body, so the line below has something to dereference.
        QVERIFY(request.body);
        QCOMPARE(*request.body, body);
    }
};

// The tests only build and compare values, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestTableOps)
#include "tst_tableops.moc"
