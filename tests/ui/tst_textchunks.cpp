/*
 * Checks that splitting a long text loses nothing and cuts it in sensible places. A table of texts
 * and bounds feeds one general test, which joins the pieces back together, measures them and looks
 * at both sides of each cut. A second test takes one long line and looks at where it is cut when
 * there is no line break to use.
 */
#include "ui/conversation/textchunks.h"

#include <QTest>

using velmora::ui::TextChunks;

class TestTextChunks : public QObject
{
    Q_OBJECT
private slots:
    void piecesJoinBackWithinTheBound_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bound");
        QTest::addColumn<bool>("cutAtBreaks"); // every cut but the last follows a line break

        const QString line = QStringLiteral("A long reply line with words that wrap. ");
        QString lines;
        for (int i = 0; i < 2000; ++i)
            lines += line + QLatin1Char('\n');
        // Characters outside the basic plane (two code units each), in one line with no space.
        const QString clef = QString::fromUcs4(U"\U0001D11E");
        QTest::newRow("empty") << QString() << 4096 << true;
        QTest::newRow("short") << QStringLiteral("hello\nworld") << 4096 << true;
        QTest::newRow("many lines") << lines << 4096 << true;
        // The longest line here is a little over 800 characters, so with a bound of 1000 a line
        // break is in reach for each cut.
        QTest::newRow("CRLF and blank lines")
            << (QStringLiteral("first\r\n\r\n\r\n") + line.repeated(20) +
                QStringLiteral("\r\n\r\nend\r\n"))
                   .repeated(40)
            << 1000 << true;
        QTest::newRow("50 KB single line of words") << line.repeated(1300) << 4096 << false;
        QTest::newRow("50 KB single line, no space")
            << QString(51200, QLatin1Char('x')) << 4096 << false;
        // Each character takes two code units, so the odd bound of 4095 falls in the middle of a
        // pair and the cut has to move.
        QTest::newRow("surrogate pairs at every bound") << clef.repeated(30000) << 4095 << false;
        // The leading "y" shifts the pairs by one, so that an even bound also falls inside a pair:
        // "y" and 49 pairs make 99 units, and the 100th is half of the next.
        QTest::newRow("surrogate pairs, even bound")
            << (QStringLiteral("y") + clef.repeated(3000)) << 100 << false;
        QTest::newRow("trailing break")
            << (line + QStringLiteral("\n")).repeated(500) << 4096 << true;
        QTest::newRow("tiny bound") << QStringLiteral("a\r\nb") << 1 << false;
    }

    void piecesJoinBackWithinTheBound()
    {
        QFETCH(QString, text);
        QFETCH(int, bound);
        QFETCH(bool, cutAtBreaks);
        const QStringList pieces = TextChunks::split(text, bound);
        QVERIFY(!pieces.isEmpty());
        QCOMPARE(pieces.join(QString()), text);
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            const QString& piece = pieces.at(i);
            // A pair that must stay together takes two units, so with a bound of 1 a piece may
            // still hold "\r\n".
            QVERIFY2(piece.size() <= std::max(bound, 2), qPrintable(QString::number(piece.size())));
            // An empty text still gives a piece, which has no first or last character to look at.
            if (text.isEmpty())
                continue;
            QVERIFY(!piece.isEmpty());
            // Nothing that belongs together is parted.
            QVERIFY(!piece.front().isLowSurrogate() || i == 0);
            QVERIFY(!piece.back().isHighSurrogate());
            QVERIFY(!(piece.back() == QLatin1Char('\r') && i + 1 < pieces.size() &&
                      pieces.at(i + 1).front() == QLatin1Char('\n')));
            if (cutAtBreaks && i + 1 < pieces.size())
                QVERIFY2(piece.endsWith(QLatin1Char('\n')), qPrintable(piece.right(20)));
        }
        // Pieces are not needlessly small: each but the last fills at least half its bound
        // where the text offers a cut that late.
        if (!cutAtBreaks && text.size() > 2 * bound) {
            for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
                QVERIFY(pieces.at(i).size() >= bound / 2);
        }
    }

    void aSingleLineIsCutAtASpace()
    {
        const QString line = QStringLiteral("words that wrap ").repeated(3200); // 50 KB, no break
        const QStringList pieces = TextChunks::split(line, 4096);
        // The line has 16 × 3200 = 51200 characters, which is 12.5 times the bound, so fewer than
        // 13 pieces cannot hold it.
        QVERIFY(pieces.size() >= 13);
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
            QVERIFY(pieces.at(i).endsWith(QLatin1Char(' ')));
        QCOMPARE(pieces.join(QString()), line);
    }
};

QTEST_GUILESS_MAIN(TestTextChunks)
#include "tst_textchunks.moc"
