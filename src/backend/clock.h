#pragma once

#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include <QCoroTask>
#endif
#include <QtGlobal>
#include <functional>
#include <memory>

namespace velmora::backend {

// A running periodic timer; destroying it stops the ticks.
class Ticker
{
public:
    virtual ~Ticker() = default;
};

// Every wait and timestamp of the backend client goes through this, so tests can drive time.
class Clock
{
public:
    virtual ~Clock() = default;
    // Milliseconds since the Unix epoch.
    virtual qint64 nowMs() const = 0;
    // Completes once `ms` milliseconds of this clock have passed.
    virtual QCoro::Task<> sleep(qint64 ms) = 0;
    // Calls `onTick` every `periodMs` (first call after one period) until the ticker is destroyed.
    virtual std::unique_ptr<Ticker> startTicker(qint64 periodMs, std::function<void()> onTick) = 0;
};

// Wall-clock time and Qt timers.
class SystemClock final : public Clock
{
public:
    qint64 nowMs() const override;
    QCoro::Task<> sleep(qint64 ms) override;
    std::unique_ptr<Ticker> startTicker(qint64 periodMs, std::function<void()> onTick) override;
};

} // namespace velmora::backend
