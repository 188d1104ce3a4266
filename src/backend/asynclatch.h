/*
 * Parks coroutines until open() is called; from then on wait() no longer suspends, because the
 * awaiter reads the same flag that open() sets.
 */
#pragma once

#ifndef Q_MOC_RUN
#include <coroutine>
#endif
#include <utility>
#include <vector>

namespace velmora::backend {

// A gate that coroutines wait on until it is opened once; waiters resume in order.
class AsyncLatch
{
public:
    AsyncLatch() = default;
    AsyncLatch(const AsyncLatch&) = delete;
    AsyncLatch& operator=(const AsyncLatch&) = delete;

    bool isOpen() const { return m_open; }

    void open()
    {
        if (m_open)
            return;
        m_open = true;
        // The list is emptied before the loop, so a resumed coroutine that uses the latch again
        // cannot change the vector being walked.
        auto waiters = std::exchange(m_waiters, {});
        for (auto handle : waiters)
            handle.resume();
    }

    struct Awaiter
    {
        AsyncLatch* latch;
        bool await_ready() const noexcept { return latch->m_open; }
        void await_suspend(std::coroutine_handle<> handle) { latch->m_waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }

private:
    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace velmora::backend
