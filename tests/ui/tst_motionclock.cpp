#include "ui/components/motionclock.h"

#include <QEasingCurve>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using velmora::ui::MotionClock;

namespace {

// A clock made as QML makes it: properties first, then completed.
struct Made : MotionClock
{
    Made(QQuickItem* parent, int duration) : MotionClock(parent)
    {
        classBegin();
        setDuration(duration);
        setCurve({0.16, 1, 0.3, 1, 1, 1});
        componentComplete();
    }
};

qreal eased(qreal t)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.16, 1), QPointF(0.3, 1), QPointF(1, 1));
    return curve.valueForProgress(t);
}

} // namespace

class TestMotionClock : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { MotionClock::setNow(nullptr); }

    // Frames are the window's: each reads the clock before its scene is synchronised.
    void progressAtEachFrame_data()
    {
        QTest::addColumn<QList<qint64>>("frames"); // ms after the item was made
        QTest::addColumn<QList<qreal>>("times");   // the motion's time shown by each, 0..1

        // The first frame, 8 ms after the screen was made, shows the motion 8 ms in, not at 0.
        QTest::newRow("prompt window")
            << QList<qint64>{8, 200, 399, 400} << QList<qreal>{0.02, 0.5, 399 / 400.0, 1};
        // A window shown long after still plays the whole motion, from one frame in.
        QTest::newRow("window shown late")
            << QList<qint64>{3000, 3200, 3400} << QList<qreal>{17 / 400.0, 217 / 400.0, 1};
        QTest::newRow("late frames end it") << QList<qint64>{8, 900} << QList<qreal>{0.02, 1};
    }

    void progressAtEachFrame()
    {
        QFETCH(QList<qint64>, frames);
        QFETCH(QList<qreal>, times);
        qint64 now = 5000;
        MotionClock::setNow([&now] { return now; });
        QQuickWindow window;
        Made clock(window.contentItem(), 400);
        QVERIFY(clock.running());
        QCOMPARE(clock.progress(), 0.0);
        for (qsizetype i = 0; i < frames.size(); ++i) {
            now = 5000 + frames[i];
            emit window.afterAnimating();
            QVERIFY2(qAbs(clock.progress() - eased(times[i])) < 1e-9,
                     qPrintable(QStringLiteral("frame %1: %2").arg(i).arg(clock.progress())));
            QCOMPARE(clock.running(), times[i] < 1);
        }
        QVERIFY(clock.progress() == 1);
        // Once over it follows no more frames.
        QSignalSpy changes(&clock, &MotionClock::progressChanged);
        now += 10000;
        emit window.afterAnimating();
        QCOMPARE(changes.count(), 0);
    }

    void noDurationIsAtTheEnd()
    {
        QQuickWindow window;
        Made clock(window.contentItem(), 0);
        QCOMPARE(clock.progress(), 1.0);
        QVERIFY(!clock.running());
    }

    // An item made before it is in a window starts following the window it is put into.
    void followsTheWindowItIsPutInto()
    {
        qint64 now = 0;
        MotionClock::setNow([&now] { return now; });
        QQuickWindow window;
        QQuickItem holder;
        Made clock(&holder, 400);
        holder.setParentItem(window.contentItem());
        now = 200;
        emit window.afterAnimating();
        QVERIFY(clock.progress() > 0 && clock.progress() < 1);
    }
};

QTEST_MAIN(TestMotionClock)
#include "tst_motionclock.moc"
