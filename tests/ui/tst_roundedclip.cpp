/*
 * Tests how `RoundedClip::strips` cuts a rounded box into rectangles. Going from top to bottom,
 * the strips must join without gaps, stay within the rounded outline and cover nearly all of its
 * area. A box with no width or a negative height gives no strips.
 */
#include "ui/components/roundedclip.h"

#include <QTest>
#include <cmath>

using velmora::ui::RoundedClip;

class TestRoundedClip : public QObject
{
    Q_OBJECT
private slots:
    void stripsStayInsideTheShape_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<qreal>("radius");

        QTest::newRow("card") << QSizeF(518, 600) << qreal(21);
        QTest::newRow("fractional radius") << QSizeF(100, 80) << qreal(7.5);
        QTest::newRow("radius larger than half the box") << QSizeF(30, 20) << qreal(40);
        QTest::newRow("square corners") << QSizeF(50, 40) << qreal(0);
    }

    void stripsStayInsideTheShape()
    {
        QFETCH(QSizeF, size);
        QFETCH(qreal, radius);
        const QList<QRectF> strips = RoundedClip::strips(size, radius);
        // A radius cannot exceed half of either side: 40 in a box of 30 by 20 becomes min(40, 15,
        // 10) = 10.
        const qreal r = std::min({radius, size.width() / 2, size.height() / 2});
        // Inside the rounded box: the corners of each strip are within the corner circles.
        const auto inside = [&](qreal x, qreal y) {
            // Clamping finds the nearest point of the box shrunk by r on each side. For the card's
            // corner (0, 0) that is (21, 21), about 29.7 away and so outside; on a straight edge
            // the distance is at most r.
            const qreal cx = std::clamp(x, r, size.width() - r);
            const qreal cy = std::clamp(y, r, size.height() - r);
            return std::hypot(x - cx, y - cy) <= r + 1e-9;
        };
        qreal area = 0;
        qreal lastBottom = 0;
        for (const QRectF& strip : strips) {
            QVERIFY(strip.left() >= 0 && strip.right() <= size.width());
            QCOMPARE(strip.top(), lastBottom); // rows follow each other without gaps
            lastBottom = strip.bottom();
            for (const QPointF& p :
                 {strip.topLeft(), strip.topRight(), strip.bottomLeft(), strip.bottomRight()})
                QVERIFY2(inside(p.x(), p.y()),
                         qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
            area += strip.width() * strip.height();
        }
        QCOMPARE(lastBottom, size.height());
        // Close to the true area: at most about one pixel per corner row is given up.
        const qreal exact = size.width() * size.height() - (4 - M_PI) * r * r;
        QVERIFY(area <= exact + 1e-6);
        // The allowance grows with the radius: 168 for the card's 21, and 0 for square corners,
        // where the strips must fill the whole box.
        QVERIFY2(area >= exact - 4 * 2 * std::ceil(r), qPrintable(QString::number(exact - area)));
    }

    void nothingForAnEmptyBox()
    {
        QVERIFY(RoundedClip::strips(QSizeF(0, 10), 4).isEmpty());
        QVERIFY(RoundedClip::strips(QSizeF(10, -1), 4).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRoundedClip)
#include "tst_roundedclip.moc"
