/*
 * Checks the exact query string that encodeRestQuery makes from a RestQuery. Each row of
 * encoding_data is copied into a fresh query by encoding(), and the result is compared byte for
 * byte, so the order of the parts counts as much as their encoding.
 */
#include "backend/restquery.h"

#include <QTest>

using namespace velmora::backend;

class TestBackendQuery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encoding_data();
    void encoding();
};

void TestBackendQuery::encoding_data()
{
    QTest::addColumn<QString>("select");
    QTest::addColumn<QStringList>("filters"); // column, value, column, value, ...
    QTest::addColumn<QString>("orderColumn");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<int>("limit"); // -1: none
    QTest::addColumn<bool>("returnRow");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("blanks after commas go")
        << "plan, billing_cycle, full_name" << QStringList() << "" << false << -1 << false
        << QByteArray("select=plan%2Cbilling_cycle%2Cfull_name");
    // Blanks inside double quotes survive as +, while the blank before the comma and the tab after
    // it are dropped.
    QTest::newRow("quoted name keeps its blanks")
        << "id, \"my col\" ,\tname" << QStringList() << "" << false << -1 << false
        << QByteArray("select=id%2C%22my+col%22%2Cname");
    QTest::newRow("embedded table")
        << "id, status, assistants ( id, name )" << QStringList() << "" << false << -1 << false
        << QByteArray("select=id%2Cstatus%2Cassistants%28id%2Cname%29");
    QTest::newRow("filters in order, then order and limit")
        << "*" << QStringList{"user_id", "u-1", "chat_id", "c 2"} << "created_at" << true << 20
        << false
        << QByteArray("select=*&user_id=eq.u-1&chat_id=eq.c+2&order=created_at.desc&limit=20");
    QTest::newRow("ascending order without select")
        << "" << QStringList() << "created_at" << false << -1 << false
        << QByteArray("order=created_at.asc");
    QTest::newRow("returned row without a list selects all")
        << "" << QStringList() << "" << false << -1 << true << QByteArray("select=*");
    // A blank becomes + and a literal plus %2B, so the two stay apart. The é goes out as its two
    // UTF-8 bytes. A limit of 0 is written, unlike -1.
    QTest::newRow("values are form-encoded")
        << "" << QStringList{"title", "a&b=c,(d) é+/"} << "" << false << 0 << false
        << QByteArray("title=eq.a%26b%3Dc%2C%28d%29+%C3%A9%2B%2F&limit=0");
}

void TestBackendQuery::encoding()
{
    QFETCH(QString, select);
    QFETCH(QStringList, filters);
    QFETCH(QString, orderColumn);
    QFETCH(bool, descending);
    QFETCH(int, limit);
    QFETCH(bool, returnRow);
    QFETCH(QByteArray, expected);

    RestQuery query;
    query.select = select;
    // Steps by pairs; the i + 1 bound ignores a last column name that has no value instead of
    // reading past the end.
    for (qsizetype i = 0; i + 1 < filters.size(); i += 2)
        query.eq.append({filters[i], filters[i + 1]});
    query.orderColumn = orderColumn;
    query.orderDescending = descending;
    // A negative limit leaves the field at its default, which keeps "no limit" distinct from
    // limit=0.
    if (limit >= 0)
        query.limit = limit;
    query.returnRepresentation = returnRow;
    QCOMPARE(encodeRestQuery(query), expected);
}

QTEST_GUILESS_MAIN(TestBackendQuery)
#include "tst_backendquery.moc"
