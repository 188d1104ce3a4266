/*
 * Implements the clock on the system time and Qt timers, so sleeps and ticks need a running event
 * loop.
 */
#include "backend/clock.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QTimer>
#include <chrono>

namespace velmora::backend {

namespace {

class QtTicker final : public Ticker
{
public:
    QtTicker(qint64 periodMs, std::function<void()> onTick)
    {
        m_timer.setInterval(std::chrono::milliseconds(periodMs));
        // The timer is also the connection's context, so the callback goes away with the ticker.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(onTick));
        m_timer.start();
    }

private:
    QTimer m_timer;
};

} // namespace

qint64 SystemClock::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

QCoro::Task<> SystemClock::sleep(qint64 ms)
{
    // A negative wait counts as zero.
    co_await QCoro::sleepFor(std::chrono::milliseconds(qMax<qint64>(ms, 0)));
}

std::unique_ptr<Ticker> SystemClock::startTicker(qint64 periodMs, std::function<void()> onTick)
{
    return std::make_unique<QtTicker>(periodMs, std::move(onTick));
}

} // namespace velmora::backend
