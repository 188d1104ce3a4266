// The rows of a transcript over its messages: a message is one row, a very long one the pieces
// of its text, kept in step with every change of the messages.
#include "ui/conversation/messagelistmodel.h"
#include "ui/conversation/transcriptrows.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <memory>

using velmora::backend::ChatMessage;
using velmora::ui::MessageListModel;
using velmora::ui::TranscriptRows;

namespace {

using R = TranscriptRows;

// Adds whole lines until the length is reached, so the text ends with a line break and may run
// over minLength by part of a line. The line numbers make the lines differ, so a lost or swapped
// piece shows up, and the tag keeps two long texts in one test apart.
QString longLines(int minLength, const QString& tag = {})
{
    QString text;
    for (int i = 0; text.size() < minLength; ++i)
        text +=
            QStringLiteral("Line %1 %2 of a long reply with words that wrap.\n").arg(i).arg(tag);
    return text;
}

ChatMessage user(const QString& text)
{
    return {QStringLiteral("user"), text};
}

ChatMessage assistant(const QString& text)
{
    return {QStringLiteral("assistant"), text};
}

// A copy of what one row says through its roles, which stays as it was when the model changes. The
// piece is the exact part of the message, and the content is that part as it is shown.
struct RowView
{
    QString content;
    QString piece;
    bool isUser;
    bool first;
    bool last;
    bool pieced;
    int message;
    bool operator==(const RowView&) const = default;
};

// Reads through the model's roles, as a view does, rather than through anything internal to the
// rows.
RowView rowAt(const TranscriptRows& rows, int row)
{
    const QModelIndex i = rows.index(row);
    return {i.data(R::ContentRole).toString(),  i.data(R::PieceRole).toString(),
            i.data(R::IsUserRole).toBool(),     i.data(R::FirstPieceRole).toBool(),
            i.data(R::LastPieceRole).toBool(),  i.data(R::PiecedRole).toBool(),
            i.data(R::MessageIndexRole).toInt()};
}

// Taken before a change and compared afterwards, this shows whether the earlier rows were left
// alone.
QList<RowView> allRows(const TranscriptRows& rows)
{
    QList<RowView> all;
    for (int r = 0; r < rows.rowCount(); ++r)
        all.append(rowAt(rows, r));
    return all;
}

// The rows hold the messages exactly, in order, each cut only when it is longer than the bound.
void checkRows(const TranscriptRows& rows, const QList<ChatMessage>& messages)
{
    // A failing check returns from this function only; the calling test is marked as failed but
    // runs on.
    QCOMPARE(rows.count(), rows.rowCount());
    // This counter runs on across the messages, so when the loop ends it must equal the row count.
    // A surplus row at the end would show there.
    int r = 0;
    for (int m = 0; m < messages.size(); ++m) {
        const ChatMessage& message = messages.at(m);
        // A message exactly as long as the bound is still whole; one unit more and it is cut.
        const bool cut = message.content.size() > rows.wholeUpTo();
        QString joined;
        const int firstRow = r;
        // The body runs at least once because an empty message has a row too.
        do {
            // If no row were marked as the last of its message, the loop would run past the end of
            // the model; this check stops it there.
            QVERIFY2(r < rows.rowCount(), qPrintable(QStringLiteral("message %1 has rows").arg(m)));
            const RowView row = rowAt(rows, r);
            QCOMPARE(row.message, m);
            QCOMPARE(row.isUser, message.role == QLatin1StringView("user"));
            QCOMPARE(row.first, r == firstRow);
            QCOMPARE(row.pieced, cut);
            // A piece keeps to the piece size, while a message left whole may be as long as
            // wholeUpTo().
            QVERIFY(row.piece.size() <= (cut ? rows.pieceSize() : rows.wholeUpTo()));
            // Shown without the break that ends a piece: the next row starts the next line.
            QString shown = row.piece;
            // A "\r\n" counts as one break and loses both characters. The last row of a message
            // keeps its break, since no row of that message follows.
            if (!row.last && shown.endsWith(QLatin1Char('\n')))
                shown.chop(shown.endsWith(QStringLiteral("\r\n")) ? 2 : 1);
            QCOMPARE(row.content, shown);
            joined += row.piece;
            ++r;
            if (row.last)
                break;
        } while (true);
        // The pieces are joined, not the contents, because the contents have lost the breaks
        // between rows.
        QCOMPARE(joined, message.content);
        // A message over the bound has at least two rows, any other exactly one.
        QCOMPARE(r - firstRow > 1, cut);
    }
    QCOMPARE(r, rows.rowCount());
}

} // namespace

class TestTranscriptRows : public QObject
{
    Q_OBJECT
private slots:
    void rowsHoldTheMessages_data()
    {
        QTest::addColumn<QList<ChatMessage>>("messages");
        QTest::addColumn<int>("rowCount");

        // The test sets no bounds, so this length and the row counts below rest on the model's
        // defaults. A change of those defaults has to be followed here.
        const QString atBound(4096, QLatin1Char('x'));
        QTest::newRow("empty") << QList<ChatMessage>{} << 0;
        QTest::newRow("short ones, one row each")
            << QList<ChatMessage>{user(QStringLiteral("Plan a picnic")),
                                  assistant(QStringLiteral("Sure.\n\n  Here goes:")),
                                  user(QString())}
            << 3;
        QTest::newRow("at the bound, whole") << QList<ChatMessage>{assistant(atBound)} << 1;
        QTest::newRow("one over the bound, cut")
            << QList<ChatMessage>{assistant(atBound + QLatin1Char('y'))} << 2;
        // Longer than a frame can lay out at once, though far from huge.
        QTest::newRow("12 KB of lines, cut")
            << QList<ChatMessage>{assistant(longLines(12 * 1024))} << 4;
        // A row count of -1 leaves the number open; checkRows still compares the rows with the
        // messages.
        QTest::newRow("200 KB of lines between short ones")
            << QList<ChatMessage>{user(QStringLiteral("Write a lot")),
                                  assistant(longLines(200 * 1024)), user(QStringLiteral("Thanks"))}
            << -1;
        QTest::newRow("CR LF lines, emoji, one long line")
            << QList<ChatMessage>{assistant(QStringLiteral("first\r\nsecond 🖼️ line\r\n")
                                                .repeated(2000)),
                                  user(QStringLiteral("word 🙂 ").repeated(5000))}
            << -1;
    }

    void rowsHoldTheMessages()
    {
        QFETCH(QList<ChatMessage>, messages);
        QFETCH(int, rowCount);
        MessageListModel source;
        source.replace(messages);
        TranscriptRows rows;
        // Attached before the source is set, so that the tester also sees the rows being filled
        // for the first time.
        QAbstractItemModelTester tester(&rows,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        rows.setSource(&source);
        checkRows(rows, messages);
        if (rowCount >= 0)
            QCOMPARE(rows.rowCount(), rowCount);
        // A message shown whole is its own row, unchanged.
        for (int r = 0; r < rows.rowCount(); ++r) {
            const RowView row = rowAt(rows, r);
            // A whole message keeps even a line break at its end, which a piece in the middle of a
            // message would not show.
            if (!row.pieced)
                QCOMPARE(row.content, messages.at(row.message).content);
        }
    }

    // An append adds only the new message's rows, in one insertion at the end, so that only they
    // enter; a load replaces every row at once.
    void appendInsertsOnlyTheNewRows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("added");
        QTest::newRow("short") << QStringLiteral("ok") << 1;
        QTest::newRow("200 KB") << longLines(200 * 1024) << -1;
    }

    void appendInsertsOnlyTheNewRows()
    {
        QFETCH(QString, text);
        QFETCH(int, added);
        MessageListModel source;
        // The list starts with a message that is already cut, so row numbers and message numbers
        // differ before the append.
        source.replace(
            {user(QStringLiteral("Hi")), assistant(longLines(40000, QStringLiteral("a")))});
        TranscriptRows rows;
        QAbstractItemModelTester tester(&rows,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        rows.setSource(&source);
        const int before = rows.rowCount();
        const QList<RowView> old = allRows(rows);
        QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
        // The count must be announced once for the whole insertion, not once for each row.
        QSignalSpy counted(&rows, &TranscriptRows::countChanged);
        source.append(assistant(text));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(counted.count(), 1);
        // The arguments of rowsInserted are the parent, the first row and the last row, so the new
        // block has to begin where the old rows ended and reach the end of the model.
        QCOMPARE(inserted.at(0).at(1).toInt(), before);
        QCOMPARE(inserted.at(0).at(2).toInt(), rows.rowCount() - 1);
        if (added >= 0)
            QCOMPARE(rows.rowCount() - before, added);
        else
            QVERIFY(rows.rowCount() - before > 40);
        // Comparing whole rows also covers the message index and the flags for the first and last
        // piece.
        QCOMPARE(allRows(rows).mid(0, before), old);
        checkRows(rows, source.messages());

        source.replace({user(QStringLiteral("Another chat"))});
        QCOMPARE(reset.count(), 1);
        // Still the one insertion from the append: the replacement was announced as a reset alone.
        QCOMPARE(inserted.count(), 1);
        checkRows(rows, source.messages());
        source.clear();
        QCOMPARE(rows.rowCount(), 0);
    }

    // Inserted, removed or changed anywhere, the rows stay those of the messages.
    void rowsFollowEditsAnywhere_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("insert a long one in the middle") << QStringLiteral("insert long 1");
        QTest::newRow("insert a short one first") << QStringLiteral("insert short 0");
        QTest::newRow("remove the long one") << QStringLiteral("remove 1");
        QTest::newRow("remove the two after it") << QStringLiteral("remove 2 2");
        QTest::newRow("shorten the long one") << QStringLiteral("set short 1");
        QTest::newRow("lengthen a short one") << QStringLiteral("set long 3");
        QTest::newRow("change a short one") << QStringLiteral("set short 0");
        QTest::newRow("sort") << QStringLiteral("sort");
    }

    void rowsFollowEditsAnywhere()
    {
        QFETCH(QString, edit);
        // A standard item model allows edits at any position and sorting. Its two roles carry the
        // names "content" and "isUser", so that it can serve as a list of messages.
        QStandardItemModel source;
        source.setItemRoleNames({{Qt::UserRole, "content"}, {Qt::UserRole + 1, "isUser"}});
        // Each edit is made both to the model and to this list, which then says what the rows must
        // hold. The long messages are at 1 and 4, so edits can fall before, on, between and after
        // cut messages.
        QList<ChatMessage> messages{
            user(QStringLiteral("one")), assistant(longLines(30000)), user(QStringLiteral("three")),
            assistant(QStringLiteral("four")), assistant(longLines(20000, QStringLiteral("b")))};
        auto itemOf = [](const ChatMessage& message) {
            // The model takes ownership of the item when it is appended or inserted.
            auto* item = new QStandardItem;
            item->setData(message.content, Qt::UserRole);
            item->setData(message.role == QLatin1StringView("user"), Qt::UserRole + 1);
            return item;
        };
        for (const auto& message : messages)
            source.appendRow(itemOf(message));
        TranscriptRows rows;
        QAbstractItemModelTester tester(&rows,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        rows.setSource(&source);
        checkRows(rows, messages);

        // The first word is the kind of edit. For an insert or a set, the length and the position
        // follow; for a remove, the position and an optional number of messages. So "remove 2 2"
        // takes out "three" and "four", leaving the two long messages side by side.
        const QStringList words = edit.split(QLatin1Char(' '));
        const ChatMessage longOne = user(longLines(50000, QStringLiteral("c")));
        const ChatMessage shortOne = assistant(QStringLiteral("short now"));
        if (words.at(0) == QLatin1StringView("insert")) {
            const auto& message = words.at(1) == QLatin1StringView("long") ? longOne : shortOne;
            source.insertRow(words.at(2).toInt(), itemOf(message));
            messages.insert(words.at(2).toInt(), message);
        } else if (words.at(0) == QLatin1StringView("remove")) {
            const int at = words.at(1).toInt();
            // Without a third word one message is removed.
            const int n = words.size() > 2 ? words.at(2).toInt() : 1;
            source.removeRows(at, n);
            messages.remove(at, n);
        } else if (words.at(0) == QLatin1StringView("set")) {
            const int at = words.at(2).toInt();
            const QString text =
                words.at(1) == QLatin1StringView("long") ? longOne.content : shortOne.content;
            // Only the text changes. The role stays, so the message at 3 remains the assistant's
            // although longOne is a user message.
            source.item(at)->setData(text, Qt::UserRole);
            messages[at].content = text;
        } else {
            // Sorting moves the messages without inserting or removing any, so the rows have to be
            // worked out again from the new order.
            source.setSortRole(Qt::UserRole);
            source.sort(0, Qt::DescendingOrder);
            // In the list's own order of its texts.
            messages.clear();
            for (int m = 0; m < source.rowCount(); ++m) {
                const QStandardItem* item = source.item(m);
                messages.append({item->data(Qt::UserRole + 1).toBool()
                                     ? QStringLiteral("user")
                                     : QStringLiteral("assistant"),
                                 item->data(Qt::UserRole).toString()});
            }
            QCOMPARE(messages.size(), 5);
            // Shows that the sort did move something: "three" comes before "one" in descending
            // order. Otherwise the check below would pass on an unchanged list.
            QVERIFY(messages.first().content != QStringLiteral("one"));
        }
        checkRows(rows, messages);
    }

    // A swapped or destroyed list leaves no row that reads it.
    void sourceSwappedOrDestroyed()
    {
        // Held by a pointer so that the list can be destroyed while the rows still use it.
        auto first = std::make_unique<MessageListModel>();
        first->replace({user(QStringLiteral("a")), assistant(longLines(20000))});
        MessageListModel second;
        second.replace({user(QStringLiteral("b"))});
        TranscriptRows rows;
        QAbstractItemModelTester tester(&rows,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy sourceChanged(&rows, &TranscriptRows::sourceChanged);
        rows.setSource(first.get());
        checkRows(rows, first->messages());
        rows.setSource(&second);
        QCOMPARE(sourceChanged.count(), 2);
        checkRows(rows, second.messages());
        // The first list is no longer the source, so its changes must not reach the rows.
        first->append(user(QStringLiteral("ignored")));
        checkRows(rows, second.messages());

        rows.setSource(first.get());
        // The spy is made after the source is set, so it counts just the reset that the
        // destruction causes.
        QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
        first.reset();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(rows.rowCount(), 0);
        // The rows forget the destroyed list by themselves, leaving no pointer to it behind.
        QCOMPARE(rows.source(), nullptr);
        // Setting no source when there is none already must leave the model empty and usable.
        rows.setSource(nullptr);
        QCOMPARE(rows.rowCount(), 0);
    }

    // Changing the bounds cuts the messages again.
    void boundsCutAgain()
    {
        MessageListModel source;
        source.replace({assistant(longLines(3000))});
        TranscriptRows rows;
        rows.setSource(&source);
        // A text of about 3000 characters is under the default bound and stays in one row.
        QCOMPARE(rows.rowCount(), 1);
        QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
        rows.setWholeUpTo(1000);
        rows.setPieceSize(500);
        // Each of the two setters cuts the messages again on its own, so there are two resets.
        QCOMPARE(reset.count(), 2);
        // At least 3000 characters in pieces of at most 500 need six rows or more.
        QVERIFY(rows.rowCount() >= 6);
        checkRows(rows, source.messages());
    }
};

// The models are tested without a view, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestTranscriptRows)
#include "tst_transcriptrows.moc"
