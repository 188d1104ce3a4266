/*
 * Turns elapsed time into eased progress, one step per window frame. componentComplete() notes the
 * start time and follow() hooks frame() to the window; each frame computes the progress from the
 * clock and requests the next, until the duration is over and stop() unhooks it. Progress depends
 * on time, not on the number of frames, so a skipped frame does not slow the motion.
 */
#include "ui/components/motionclock.h"

#include <QElapsedTimer>
#include <QQuickWindow>
#include <algorithm>

namespace velmora::ui {

namespace {

qint64 monotonicMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

MotionClock::Now& nowSource()
{
    static MotionClock::Now now = monotonicMs;
    return now;
}

} // namespace

void MotionClock::setNow(Now now)
{
    // An empty function brings the real clock back; the source is shared by all clocks.
    nowSource() = now ? std::move(now) : Now(monotonicMs);
}

MotionClock::MotionClock(QQuickItem* parent) : QQuickItem(parent) {}

void MotionClock::setDuration(int ms)
{
    if (ms == m_duration)
        return;
    m_duration = ms;
    emit durationChanged();
}

void MotionClock::setCurve(const QVariantList& curve)
{
    if (curve == m_curveList)
        return;
    m_curveList = curve;
    m_curve = QEasingCurve(QEasingCurve::Linear);
    // With fewer than four numbers the curve stays linear.
    if (curve.size() >= 4) {
        m_curve = QEasingCurve(QEasingCurve::BezierSpline);
        m_curve.addCubicBezierSegment(QPointF(curve[0].toReal(), curve[1].toReal()),
                                      QPointF(curve[2].toReal(), curve[3].toReal()), QPointF(1, 1));
    }
    emit curveChanged();
}

void MotionClock::componentComplete()
{
    QQuickItem::componentComplete();
    m_start = nowSource()();
    m_running = m_duration > 0;
    // Without a positive duration there is no motion: progress goes straight to its end value.
    if (!m_running)
        setProgress(1);
    emit runningChanged();
    follow(window());
}

void MotionClock::itemChange(ItemChange change, const ItemChangeData& data)
{
    QQuickItem::itemChange(change, data);
    // Earlier scene changes can be ignored, as componentComplete() follows the window itself.
    if (change == ItemSceneChange && isComponentComplete())
        follow(data.window);
}

void MotionClock::follow(QQuickWindow* window)
{
    // The old window must be let go first, or it would go on driving the clock.
    QObject::disconnect(m_frames);
    m_window = window;
    if (!window || !m_running)
        return;
    // Read on the window's thread before each frame's scene is synchronised, so the frame shows
    // the value of its own time.
    m_frames = connect(window, &QQuickWindow::afterAnimating, this, &MotionClock::frame);
    window->update();
}

void MotionClock::frame()
{
    const qint64 now = nowSource()();
    if (!m_started) {
        m_started = true;
        // A window shown long after the item was made still plays the whole motion.
        m_start = std::max(m_start, now - kFirstFrameMs);
    }
    const qreal t = std::clamp(qreal(now - m_start) / m_duration, qreal(0), qreal(1));
    setProgress(t >= 1 ? 1 : m_curve.valueForProgress(t));
    if (t >= 1)
        stop();
    else if (m_window)
        m_window->update();
}

void MotionClock::setProgress(qreal progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    emit progressChanged();
}

void MotionClock::stop()
{
    QObject::disconnect(m_frames);
    m_running = false;
    emit runningChanged();
}

} // namespace velmora::ui
