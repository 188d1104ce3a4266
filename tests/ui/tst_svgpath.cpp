/*
 * Checks the parser that turns SVG path data into a QPainterPath, by the points and curves it
 * produces. Straight paths are compared point by point, arcs by their bounds or distance from a
 * centre, and smooth curves by their control points. Unreadable data must make the parser return
 * false but keep the elements read before the fault. SVG's y axis points down, so a negative y
 * lies above the chord in the arc tests.
 */
#include "ui/components/svgpath.h"

#include <QPolygonF>
#include <QTest>
#include <cmath>

using velmora::ui::parseSvgPath;

// Lets the expected points travel through a test table; the comma-free type can be passed to the
// macro as it is.
Q_DECLARE_METATYPE(QList<QPointF>)

namespace {

// Every element's point, moves and curve controls alike.
QList<QPointF> points(const QPainterPath& path)
{
    QList<QPointF> out;
    for (int i = 0; i < path.elementCount(); ++i)
        out.append(path.elementAt(i));
    return out;
}

// Unreadable data only warns here, and the part already read is returned, so it is the caller's
// comparison that fails.
QPainterPath parsed(const char* data)
{
    QPainterPath path;
    const bool ok = parseSvgPath(QString::fromLatin1(data), &path);
    if (!ok)
        qWarning("unreadable: %s", data);
    return path;
}

bool near(QPointF a, QPointF b, qreal tolerance = 1e-6)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

// Two opposite corners fix both place and size. The tolerance has no default, since bounds taken
// from flattened curves need a wider one than single points.
bool near(const QRectF& a, const QRectF& b, qreal tolerance)
{
    return near(a.topLeft(), b.topLeft(), tolerance) &&
           near(a.bottomRight(), b.bottomRight(), tolerance);
}

} // namespace

class TestSvgPath : public QObject
{
    Q_OBJECT

private slots:
    void lines_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QList<QPointF>>("expected");
        // Pairs that follow a move without a new command are lines: "M18 6 6 18" moves to (18, 6)
        // and draws to (6, 18).
        QTest::newRow("absolute, implicit line after move")
            << "M18 6 6 18M6 6l12 12" << QList<QPointF>{{18, 6}, {6, 18}, {6, 6}, {18, 18}};
        // Each pair counts from the point before it: (6, 9) plus (6, 6) is (12, 15), and "6-6" is
        // the pair (6, -6), which leads to (18, 9).
        QTest::newRow("relative move, implicit relative lines, packed signs")
            << "m6 9 6 6 6-6" << QList<QPointF>{{6, 9}, {12, 15}, {18, 9}};
        QTest::newRow("leading dot") << "M4 6h.01" << QList<QPointF>{{4, 6}, {4.01, 6}};
        QTest::newRow("two numbers in .5.5") << "M.5.5 1 1" << QList<QPointF>{{0.5, 0.5}, {1, 1}};
        // 1e1 is 10 and 2E-1 is 0.2; the E may be of either case, and a comma may separate
        // numbers.
        QTest::newRow("exponents") << "M1e1 2E-1L-1e0,+3" << QList<QPointF>{{10, 0.2}, {-1, 3}};
        QTest::newRow("horizontal and vertical, both kinds")
            << "M9 6h11V10v2H3" << QList<QPointF>{{9, 6}, {20, 6}, {20, 10}, {20, 12}, {3, 12}};
        // After Z the pen is back at the subpath's start, and a relative move starts there.
        QTest::newRow("close, then relative move")
            << "M4 4h6v6H4zm10 0h6"
            << QList<QPointF>{{4, 4}, {10, 4}, {10, 10}, {4, 10}, {4, 4}, {14, 4}, {20, 4}};
        // Empty data is readable: the parser returns true and adds no element.
        QTest::newRow("nothing") << "" << QList<QPointF>{};
    }

    void lines()
    {
        QFETCH(QString, data);
        QFETCH(QList<QPointF>, expected);
        QPainterPath path;
        QVERIFY(parseSvgPath(data, &path));
        const QList<QPointF> got = points(path);
        // Compared first, because the loop indexes both lists by the length of one.
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i)
            QVERIFY2(
                near(got[i], expected[i]),
                qPrintable(
                    QStringLiteral("point %1: (%2, %3)").arg(i).arg(got[i].x()).arg(got[i].y())));
    }

    // The speech bubble's corner: a quarter circle of radius 2 about (19, 15).
    void arcFollowsItsCircle()
    {
        const QPainterPath path = parsed("M21 15a2 2 0 0 1-2 2");
        QVERIFY(near(path.currentPosition(), {19, 17}));
        // Steps of 0.125 are exact in binary, so the loop does reach 1.0 and tests the end point
        // as well.
        for (qreal t = 0; t <= 1.0; t += 0.125) {
            const QPointF p = path.pointAtPercent(t);
            QVERIFY2(std::abs(std::hypot(p.x() - 19, p.y() - 15) - 2) < 0.005,
                     qPrintable(QStringLiteral("t %1: (%2, %3)").arg(t).arg(p.x()).arg(p.y())));
            // Distance alone would also accept the long way round the same circle; this keeps the
            // arc in the quarter between its two ends.
            QVERIFY(p.x() >= 19 - 1e-9 && p.y() >= 15 - 1e-9);
        }
    }

    // Which of the four arcs between two points the flags pick, and radii too short for them.
    void arcFlags_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QRectF>("bounds");
        // Radius 10 and half a chord of 5 give the square root of 100 - 25, about 8.66. The small
        // arc over the top therefore rises 10 - 8.66 = 1.34 above the chord, and the large one
        // below reaches 18.66.
        const qreal h = std::sqrt(75.0); // the centres sit this far off the chord
        QTest::newRow("small, clockwise: over the top")
            << "M0 0A10 10 0 0 1 10 0" << QRectF(QPointF(0, h - 10), QPointF(10, 0));
        QTest::newRow("small, counter-clockwise: under")
            << "M0 0A10 10 0 0 0 10 0" << QRectF(QPointF(0, 0), QPointF(10, 10 - h));
        QTest::newRow("large, counter-clockwise: round the bottom")
            << "M0 0A10 10 0 1 0 10 0" << QRectF(QPointF(-5, 0), QPointF(15, h + 10));
        // Ends 10 apart need a radius of at least 5, so 1 is scaled up to 5 and the arc rises by
        // 5.
        QTest::newRow("radius too short: scaled to a half circle")
            << "M0 0A1 1 0 0 1 10 0" << QRectF(QPointF(0, -5), QPointF(10, 0));
    }

    void arcFlags()
    {
        QFETCH(QString, data);
        QFETCH(QRectF, bounds);
        QPainterPath path;
        QVERIFY(parseSvgPath(data, &path));
        // Flattening makes the bounds follow the curve itself and not its control points, at the
        // price of a small error that the tolerance of 0.05 absorbs.
        const QRectF got = path.toFillPolygon().boundingRect();
        QVERIFY2(near(got, bounds, 0.05), qPrintable(QStringLiteral("(%1, %2) to (%3, %4)")
                                                         .arg(got.left())
                                                         .arg(got.top())
                                                         .arg(got.right())
                                                         .arg(got.bottom())));
        QVERIFY(near(path.currentPosition(), {10, 0}));
    }

    // An ellipse turned a quarter is the same as one with its radii swapped.
    void arcRotation()
    {
        // Both have a horizontal radius of 5, half the chord, so either arc is a half ellipse 10
        // high.
        const QPolygonF turned = parsed("M0 0A10 5 90 0 1 10 0").toFillPolygon();
        const QPolygonF swapped = parsed("M0 0A5 10 0 0 1 10 0").toFillPolygon();
        QVERIFY(near(turned.boundingRect(), swapped.boundingRect(), 0.05));
    }

    // S and T reflect the previous curve's last control point about the current point.
    void smoothCurves()
    {
        const QPainterPath cubic = parsed("M0 0C0 10 10 10 10 0S20 -10 20 0");
        // One move and two cubics of three elements each. Element 4 is the second cubic's first
        // control: (10, 10) reflected about (10, 0) gives (10, -10).
        QCOMPARE(cubic.elementCount(), 7);
        QVERIFY(near(cubic.elementAt(4), {10, -10}));
        QVERIFY(near(cubic.currentPosition(), {20, 0}));

        const QPainterPath quad = parsed("M0 0Q5 10 10 0T20 0");
        QVERIFY(near(quad.currentPosition(), {20, 0}));
        // A quadratic is stored as a cubic: its controls lie two thirds of the way to (15, -10).
        QVERIFY(near(quad.elementAt(4), QPointF(10, 0) + 2.0 / 3 * QPointF(5, -10)));
    }

    void unreadable_data()
    {
        QTest::addColumn<QString>("data");
        // The number of elements left in the path after the fault. "M0 0 L1 1 2" keeps the move
        // and the first line, 2 in all, and drops the lone coordinate.
        QTest::addColumn<int>("kept");
        QTest::newRow("half a point") << "M10" << 0;
        QTest::newRow("command without numbers") << "M0 0 L" << 1;
        QTest::newRow("unknown command") << "M0 0X1 1" << 1;
        QTest::newRow("odd number of coordinates") << "M0 0 L1 1 2" << 2;
        QTest::newRow("flag not 0 or 1") << "M0 0A1 1 0 2 0 1 1" << 1;
        QTest::newRow("numbers before any command") << "1 2" << 0;
        QTest::newRow("not a number") << "M0 0L1 NaN" << 1;
    }

    void unreadable()
    {
        QFETCH(QString, data);
        QFETCH(int, kept);
        QPainterPath path;
        QVERIFY(!parseSvgPath(data, &path));
        QCOMPARE(path.elementCount(), kept);
    }
};

// Paths and strings need no application object or event loop, so none is created.
QTEST_APPLESS_MAIN(TestSvgPath)
#include "tst_svgpath.moc"
