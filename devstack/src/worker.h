#pragma once

#include "responder.h"
#include "settings.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace devstack {

// Moves submitted tasks from pending through in_progress to done, one at a time. Each step
// waits the pace setting, so that a person watching the app sees the task move.
class TaskWorker
{
public:
    TaskWorker(const Settings& settings, const Responder& responder);
    ~TaskWorker();
    void start();
    void stop();

private:
    void loop();
    bool wait_ms(int ms); // false when stopping

    const Settings& s_;
    const Responder& responder_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

} // namespace devstack
