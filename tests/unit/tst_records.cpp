#include "backend/records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace velmora::backend;

namespace {

QJsonValue json(const char* text)
{
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(QByteArray(text), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture: %s", text);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

} // namespace

class TestRecords : public QObject
{
    Q_OBJECT
private slots:
    void assistantReadsEveryColumn()
    {
        const auto a = Assistant::fromJson(json(R"({
            "id": "a1", "name": "Nova", "purpose": "Write", "category": "Writing",
            "role": "Editor", "personality": "Calm", "context": "Facts\nmore",
            "owner_id": "u1", "status": "published", "created_at": "2024-01-01T00:00:00Z",
            "extra": 1})"));
        QCOMPARE(a.id, "a1");
        QCOMPARE(a.name, "Nova");
        QCOMPARE(a.purpose, QString("Write"));
        QCOMPARE(a.category, QString("Writing"));
        QCOMPARE(a.role, QString("Editor"));
        QCOMPARE(a.personality, QString("Calm"));
        QCOMPARE(a.context, QString("Facts\nmore"));
        QCOMPARE(a.ownerId, "u1");
        QCOMPARE(a.status, "published");
        QCOMPARE(a.createdAt, "2024-01-01T00:00:00Z");
    }

    // Null, missing and wrongly typed members become empty text or none, never a failure.
    void assistantToleratesBadMembers_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::newRow("nulls") << QByteArray(R"({"id": null, "name": null, "purpose": null,
            "category": null, "role": null, "personality": null, "context": null,
            "owner_id": null, "status": null})");
        QTest::newRow("missing") << QByteArray("{}");
        QTest::newRow("wrong types") << QByteArray(R"({"id": 7, "name": ["x"], "purpose": {},
            "category": true, "role": 1.5, "personality": [], "context": false,
            "owner_id": {"id": "u"}, "status": 3})");
    }
    void assistantToleratesBadMembers()
    {
        QFETCH(QByteArray, row);
        const auto a = Assistant::fromJson(json(row.constData()));
        QCOMPARE(a, Assistant{});
        QVERIFY(!a.purpose && !a.category && !a.role && !a.personality && !a.context);
    }

    void notAnObjectGivesAnEmptyRecord_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("null") << QJsonValue(QJsonValue::Null);
        QTest::newRow("undefined") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("string") << QJsonValue("row");
        QTest::newRow("array") << json(R"([{"id": "x"}])");
    }
    void notAnObjectGivesAnEmptyRecord()
    {
        QFETCH(QJsonValue, value);
        QCOMPARE(Assistant::fromJson(value), Assistant{});
        QCOMPARE(Task::fromJson(value), Task{});
        QCOMPARE(Profile::fromJson(value), Profile{});
        QCOMPARE(ChatSummary::fromJson(value), ChatSummary{});
        QCOMPARE(ChatMessage::fromJson(value), ChatMessage{});
        QCOMPARE(WorkforceItem::fromJson(value), WorkforceItem{});
    }

    void emptyTextStaysDistinctFromNull()
    {
        const auto a = Assistant::fromJson(json(R"({"context": "", "role": null})"));
        QCOMPARE(a.context, QString());
        QVERIFY(a.context.has_value());
        QVERIFY(!a.role.has_value());
    }

    void taskReadsOutputOrNone()
    {
        const auto done = Task::fromJson(json(R"({"id": "t1", "user_id": "u1",
            "assistant_id": "a1", "title": "Plan", "status": "done", "output": "Result",
            "created_at": "2024-02-02"})"));
        QCOMPARE(done, (Task{"t1", "u1", "a1", "Plan", "done", QString("Result"), "2024-02-02"}));
        const auto pending = Task::fromJson(json(R"({"id": "t2", "status": "pending",
            "output": null})"));
        QCOMPARE(pending.status, "pending");
        QVERIFY(!pending.output);
    }

    void profileKeepsMissingPlanAsNone()
    {
        const auto p = Profile::fromJson(json(R"({"plan": "pro", "full_name": null})"));
        QCOMPARE(p.plan, QString("pro"));
        QVERIFY(!p.billingCycle);
        QVERIFY(!p.fullName);
    }

    void chatRowsKeepOnlyIdAndTitle()
    {
        const auto rows = recordsFromJson<ChatSummary>(json(R"([
            {"id": "c2", "title": "Second", "created_at": "2024-03-02"},
            {"id": "c1", "title": "First", "created_at": "2024-03-01"}])"));
        QCOMPARE(rows, (QList<ChatSummary>{{"c2", "Second"}, {"c1", "First"}}));
    }

    void messageRows()
    {
        const auto rows = recordsFromJson<ChatMessage>(json(R"([
            {"role": "user", "content": "Hi  there\n"}, {"role": "assistant", "content": ""}])"));
        QCOMPARE(rows, (QList<ChatMessage>{{"user", "Hi  there\n"}, {"assistant", ""}}));
    }

    void listsSkipWhatIsNotARow_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("object, not a list") << json(R"({"id": "c1"})") << QStringList{};
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QStringList{};
        QTest::newRow("empty") << json("[]") << QStringList{};
        QTest::newRow("mixed elements")
            << json(R"([null, {"id": "c1"}, "c2", 3, [], {"id": "c3"}])")
            << QStringList{"c1", "c3"};
    }
    void listsSkipWhatIsNotARow()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QStringList, ids);
        QStringList got;
        for (const auto& row : recordsFromJson<ChatSummary>(value))
            got << row.id;
        QCOMPARE(got, ids);
    }

    void workforceKeepsReadableAssistantsInOrder()
    {
        const auto items = recordsFromJson<WorkforceItem>(json(R"([
            {"assistants": {"id": "a2", "name": "Beta", "purpose": null, "owner_id": "u9"}},
            {"assistants": null},
            {},
            {"assistants": "a3"},
            {"assistants": {"id": "a1", "name": "Alpha"}}])"));
        QCOMPARE(items.size(), 5);
        QVERIFY(items[0].assistant && !items[1].assistant && !items[2].assistant);
        QVERIFY(!items[3].assistant);
        QCOMPARE(items[0].assistant->ownerId, "u9");
        QVERIFY(!items[0].assistant->purpose);
        const auto assistants = assistantsOf(items);
        QCOMPARE(assistants.size(), 2);
        QCOMPARE(assistants[0].name, "Beta");
        QCOMPARE(assistants[1].name, "Alpha");
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
