#pragma once

#include <QEasingCurve>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace velmora::ui {

// The eased progress (0 to 1) of a motion that starts when its item is made and is read at each
// of the window's frames. An animation's clock starts at its first tick, one timer interval after
// it was started, so the window's first frame shows its start and the motion begins a frame
// later; this one is as far at the first frame as the time since the item was made (by at most
// one frame interval), so a screen that enters with it shows at once.
class MotionClock : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)
    // A cubic Bezier as x1, y1, x2, y2 (the rest of a QML curve list is ignored).
    Q_PROPERTY(QVariantList curve READ curve WRITE setCurve NOTIFY curveChanged)
    Q_PROPERTY(qreal progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
public:
    // Monotonic milliseconds; tests replace it.
    using Now = std::function<qint64()>;
    static void setNow(Now now);

    // How far into the motion its first frame may be: one frame at 60 Hz.
    static constexpr qint64 kFirstFrameMs = 17;

    explicit MotionClock(QQuickItem* parent = nullptr);

    int duration() const { return m_duration; }
    void setDuration(int ms);
    QVariantList curve() const { return m_curveList; }
    void setCurve(const QVariantList& curve);
    qreal progress() const { return m_progress; }
    bool running() const { return m_running; }

signals:
    void durationChanged();
    void curveChanged();
    void progressChanged();
    void runningChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void follow(QQuickWindow* window);
    void frame();
    void setProgress(qreal progress);
    void stop();

    int m_duration = 0;
    QVariantList m_curveList;
    QEasingCurve m_curve{QEasingCurve::Linear};
    qreal m_progress = 0;
    bool m_running = false;
    bool m_started = false;
    qint64 m_start = 0;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_frames;
};

} // namespace velmora::ui
