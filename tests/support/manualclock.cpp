/*
 * Runs sleeping coroutines and periodic tickers on simulated time. sleep() parks a coroutine
 * handle with its due time, startTicker() registers state shared with the returned ticker, and
 * advance() fires both kinds in due order. They run on the stack of advance()'s caller, and sleeps
 * or tickers they add can still fire in the same call.
 */
#include "manualclock.h"

#include <algorithm>

namespace velmora::testing {

namespace {

class ManualTicker final : public backend::Ticker
{
public:
    explicit ManualTicker(std::shared_ptr<ManualClock::TickerState> state)
        : m_state(std::move(state))
    {}
    // Only marks the state dead; advance() removes it on its next pass, so a tick may destroy its
    // own ticker.
    ~ManualTicker() override { m_state->alive = false; }

private:
    std::shared_ptr<ManualClock::TickerState> m_state;
};

} // namespace

ManualClock::~ManualClock()
{
    // Sleepers left waiting belong to coroutines that never finish; their frames leak, which
    // is harmless at the end of a test.
}

QCoro::Task<> ManualClock::sleep(qint64 ms)
{
    m_sleeps.append(ms);
    if (m_autoAdvance) {
        // Fires nothing else: sleepers and tickers passed over wait for the next advance().
        m_now += qMax<qint64>(ms, 0);
        co_return;
    }
    co_await SleepAwaiter{this, m_now + qMax<qint64>(ms, 0)};
}

std::unique_ptr<backend::Ticker> ManualClock::startTicker(qint64 periodMs,
                                                          std::function<void()> onTick)
{
    auto state = std::make_shared<TickerState>();
    // Must be above zero, or advance() would never get past this ticker.
    state->period = periodMs;
    state->next = m_now + periodMs;
    state->onTick = std::move(onTick);
    m_tickers.push_back(state);
    return std::make_unique<ManualTicker>(state);
}

int ManualClock::runningTickers() const
{
    return int(
        std::count_if(m_tickers.begin(), m_tickers.end(), [](const auto& t) { return t->alive; }));
}

void ManualClock::advance(qint64 ms)
{
    const qint64 target = m_now + ms;
    for (;;) {
        std::erase_if(m_tickers, [](const auto& t) { return !t->alive; });
        auto sleeper =
            std::min_element(m_sleepers.begin(), m_sleepers.end(),
                             [](const Sleeper& a, const Sleeper& b) { return a.due < b.due; });
        auto ticker =
            std::min_element(m_tickers.begin(), m_tickers.end(),
                             [](const auto& a, const auto& b) { return a->next < b->next; });
        const qint64 sleeperDue = sleeper != m_sleepers.end() ? sleeper->due : target + 1;
        const qint64 tickerDue = ticker != m_tickers.end() ? (*ticker)->next : target + 1;
        if (sleeperDue > target && tickerDue > target)
            break;
        // Sleepers win ties. From time 0 with a sleep of 100 and a period of 50, advance(100)
        // ticks at 50, resumes the sleeper at 100, then ticks at 100.
        if (sleeperDue <= tickerDue) {
            // An overdue entry must not turn time back.
            m_now = std::max(m_now, sleeperDue);
            const std::coroutine_handle<> handle = sleeper->handle;
            // Erased before resuming, since the coroutine may sleep again and invalidate the
            // iterator.
            m_sleepers.erase(sleeper);
            handle.resume();
        } else {
            const std::shared_ptr<TickerState> state = *ticker;
            m_now = std::max(m_now, state->next);
            // Moved on before the callback, so a nested advance() does not repeat this tick.
            state->next += state->period;
            state->onTick();
        }
    }
    m_now = target;
}

} // namespace velmora::testing
