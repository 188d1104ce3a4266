#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace devstack {

// What a request may take before it reaches a request thread.
struct GateLimits
{
    std::size_t max_body = 1024 * 1024;
    std::size_t max_head = 64 * 1024;
    std::chrono::milliseconds request_deadline{10000}; // whole head and body
    std::chrono::milliseconds idle_deadline{5000};     // between requests on one connection
    std::size_t max_connections = 2000;
    std::size_t threads = 32;
    std::size_t queue = 512; // complete requests waiting for a thread
};

// Where a request ends in a buffer, or why it is refused before any handler sees it.
struct RequestExtent
{
    enum class State { incomplete, complete, refused };
    State state = State::incomplete;
    std::size_t end = 0; // complete: bytes of the request
    int status = 0;      // refused: the answer
    std::string message;
};

// Incremental scan of one request at the front of a buffer; keeps its place between calls.
class RequestScanner
{
public:
    explicit RequestScanner(const GateLimits& limits) : limits_(limits) {}
    RequestExtent scan(const std::string& buffer);
    bool expects_continue() const { return expect_continue_; }
    bool head_done() const { return head_end_ != 0; }
    void reset() { *this = RequestScanner(limits_); }

private:
    RequestExtent refuse(int status, std::string message);

    GateLimits limits_;
    std::size_t head_end_ = 0;
    bool chunked_ = false;
    std::size_t content_length_ = 0;
    std::size_t chunk_pos_ = 0;
    std::size_t decoded_ = 0;
    bool trailers_ = false;
    bool expect_continue_ = false;
};

// An httplib server whose connections wait in one poll loop until a whole request (head and
// body, within the limits) has arrived; only then does a request thread run it. A slow or idle
// client holds a file descriptor, never a thread, and every request has a deadline.
class GatedServer : public httplib::Server
{
public:
    using LogLine = std::function<void(const std::string&)>;
    GatedServer(GateLimits limits, LogLine log);
    ~GatedServer() override;

    // Call after listen_after_bind() returns: stops the poll loop and the request threads.
    void shut_down();

    // For the logger: milliseconds since this thread took up the current request.
    static double elapsed_ms();

private:
    struct Conn;
    bool process_and_close_socket(socket_t sock) override;
    void intake_loop();
    void worker_loop();
    void serve(std::unique_ptr<Conn> conn);
    void hand_back(std::unique_ptr<Conn> conn);
    void wake();
    void answer_and_drain(Conn& c, int status, const std::string& message);

    GateLimits limits_;
    LogLine log_;
    int epoll_ = -1;
    int wake_fd_ = -1;
    std::atomic<bool> stopping_{false};

    std::mutex incoming_mutex_;
    std::vector<std::unique_ptr<Conn>> incoming_;

    std::mutex jobs_mutex_;
    std::condition_variable jobs_cv_;
    std::deque<std::unique_ptr<Conn>> jobs_;

    std::thread intake_;
    std::vector<std::thread> workers_;
};

} // namespace devstack
