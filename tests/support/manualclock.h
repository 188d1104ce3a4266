#pragma once

#include "backend/clock.h"

#include <QList>
#include <coroutine>
#include <memory>
#include <vector>

namespace velmora::testing {

// A clock that moves only when the test says so. Sleeps and ticks fire from advance(),
// in time order. With auto-advance on, a sleep completes at once and moves time forward.
class ManualClock final : public backend::Clock
{
public:
    explicit ManualClock(qint64 startMs = 1'700'000'000'000LL) : m_now(startMs) {}
    ~ManualClock() override;

    qint64 nowMs() const override { return m_now; }
    QCoro::Task<> sleep(qint64 ms) override;
    std::unique_ptr<backend::Ticker> startTicker(qint64 periodMs,
                                                 std::function<void()> onTick) override;

    void advance(qint64 ms);
    void setNow(qint64 ms) { m_now = ms; }
    void setAutoAdvance(bool on) { m_autoAdvance = on; }

    // Every sleep asked for, in order.
    const QList<qint64>& sleeps() const { return m_sleeps; }
    int pendingSleeps() const { return int(m_sleepers.size()); }
    int runningTickers() const;

    struct TickerState
    {
        qint64 period = 0;
        qint64 next = 0;
        std::function<void()> onTick;
        bool alive = true;
    };

private:
    struct Sleeper
    {
        qint64 due;
        std::coroutine_handle<> handle;
    };
    struct SleepAwaiter
    {
        ManualClock* clock;
        qint64 due;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            clock->m_sleepers.push_back({due, handle});
        }
        void await_resume() const noexcept {}
    };

    qint64 m_now;
    bool m_autoAdvance = false;
    QList<qint64> m_sleeps;
    std::vector<Sleeper> m_sleepers;
    std::vector<std::shared_ptr<TickerState>> m_tickers;
};

} // namespace velmora::testing
