/*
 * Puts a polling front end before httplib, so a request thread is occupied only once a whole
 * request has arrived. The accept loop hands each socket to process_and_close_socket, intake_loop
 * collects its bytes and lets RequestScanner find where the request ends, and finished ones go
 * through jobs_ to a worker_loop thread, where serve runs httplib on them. Kept-alive connections
 * travel back through incoming_. A Conn has one owner at a time, passed as a unique_ptr, so its
 * fields need no lock; the two queues do. Refused or late requests are answered on the intake
 * thread itself.
 */
#include "gate.h"

#include "request_log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

namespace devstack {

using Clock = std::chrono::steady_clock;

namespace {

// Set by serve and read by elapsed_ms, so the elapsed time is right only on the worker thread
// handling the request.
thread_local Clock::time_point tl_started;

// The '\r' is cut at the end only, where a CRLF line leaves it: " Chunked\r" becomes "chunked".
std::string lower_trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    std::string out(s);
    for (auto& ch : out)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

// Digits only, no sign, no overflow.
bool parse_size(const std::string& s, int base, std::size_t& out)
{
    // Sixteen hex digits fill 64 bits exactly, and sixteen decimal digits stay far below that, so
    // v can't wrap with a 64-bit size_t. "1f" in base 16 is 1*16 + 15 = 31.
    if (s.empty() || s.size() > 16)
        return false;
    std::size_t v = 0;
    for (char ch : s) {
        int d;
        if (ch >= '0' && ch <= '9')
            d = ch - '0';
        else if (base == 16 && ch >= 'a' && ch <= 'f')
            d = ch - 'a' + 10;
        else if (base == 16 && ch >= 'A' && ch <= 'F')
            d = ch - 'A' + 10;
        else
            return false;
        v = v * static_cast<std::size_t>(base) + static_cast<std::size_t>(d);
    }
    out = v;
    return true;
}

const char* reason(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

} // namespace

RequestExtent RequestScanner::refuse(int status, std::string message)
{
    RequestExtent x;
    x.state = RequestExtent::State::refused;
    x.status = status;
    x.message = std::move(message);
    return x;
}

// Can be called again each time buf has grown, and picks up where it stopped: head_end_ stays 0
// until the header is accepted, and chunk_pos_ marks the next unread chunk line. buf must
// therefore keep its front bytes between calls, and reset has to come before the next request.
RequestExtent RequestScanner::scan(const std::string& buf)
{
    if (head_end_ == 0) {
        std::size_t crlf = buf.find("\r\n\r\n");
        std::size_t lf = buf.find("\n\n");
        std::size_t end = std::string::npos;
        if (crlf != std::string::npos)
            end = crlf + 4;
        if (lf != std::string::npos && (end == std::string::npos || lf + 2 < end))
            end = lf + 2;
        if (end == std::string::npos) {
            // Refusing before the blank line shows up keeps an endless header from growing the
            // buffer.
            if (buf.size() > limits_.max_head)
                return refuse(431, "Request header is too large");
            return {};
        }
        if (end > limits_.max_head)
            return refuse(431, "Request header is too large");
        // Header fields that decide where the body ends; the request line is left to httplib.
        bool has_length = false;
        std::string transfer_encoding;
        std::size_t pos = buf.find('\n') + 1;
        while (pos < end) {
            std::size_t eol = buf.find('\n', pos);
            std::string_view line(buf.data() + pos, eol - pos);
            pos = eol + 1;
            std::size_t colon = line.find(':');
            if (colon == std::string_view::npos)
                continue;
            const std::string name = lower_trim(line.substr(0, colon));
            const std::string value = lower_trim(line.substr(colon + 1));
            if (name == "content-length") {
                std::size_t n = 0;
                // Repeats are accepted only when they agree: 5 and 5 pass, 5 and 6 don't.
                if (!parse_size(value, 10, n) || (has_length && n != content_length_))
                    return refuse(400, "Invalid Content-Length");
                has_length = true;
                content_length_ = n;
            } else if (name == "transfer-encoding") {
                // Repeated fields join into one list, so "gzip" followed by "chunked" becomes
                // "gzip,chunked" and is refused below.
                transfer_encoding += (transfer_encoding.empty() ? "" : ",") + value;
            } else if (name == "content-encoding") {
                // A compressed body could grow far past the limit once inflated.
                if (value != "identity")
                    return refuse(415, "Compressed request bodies are not accepted");
            } else if (name == "expect") {
                expect_continue_ = value == "100-continue";
            }
        }
        if (!transfer_encoding.empty()) {
            if (transfer_encoding != "chunked")
                return refuse(501, "Only the chunked transfer encoding is supported");
            // With both present, two readers could disagree on where the body ends.
            if (has_length)
                return refuse(400, "Content-Length together with Transfer-Encoding");
            chunked_ = true;
        }
        // Judged from the announced length, so an oversized body is refused before it arrives.
        if (content_length_ > limits_.max_body)
            return refuse(413, "Request body is too large");
        head_end_ = end;
        chunk_pos_ = end;
    }
    if (!chunked_) {
        // With a 40-byte head and a length of 5 the request ends at 45; bytes after that belong to
        // the next request.
        if (buf.size() < head_end_ + content_length_)
            return {};
        RequestExtent x;
        x.state = RequestExtent::State::complete;
        x.end = head_end_ + content_length_;
        return x;
    }
    // Chunked: sizes are counted as they arrive, so the limit holds before the body is whole.
    const std::size_t wire_cap = 2 * limits_.max_body + limits_.max_head;
    // Data size alone doesn't bound the buffer: "1\r\na\r\n" spends six bytes on one byte of data.
    // The raw bytes get their own cap.
    if (buf.size() - head_end_ > wire_cap)
        return refuse(413, "Request body is too large");
    for (;;) {
        std::size_t eol = buf.find('\n', chunk_pos_);
        if (eol == std::string::npos) {
            if (buf.size() - chunk_pos_ > 1024)
                return refuse(400, "Invalid chunked body");
            return {};
        }
        std::string_view line(buf.data() + chunk_pos_, eol - chunk_pos_);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // After the zero chunk, trailer lines are skipped without being interpreted; the empty one
        // ends the request.
        if (trailers_) {
            chunk_pos_ = eol + 1;
            if (line.empty()) {
                RequestExtent x;
                x.state = RequestExtent::State::complete;
                x.end = chunk_pos_;
                return x;
            }
            continue;
        }
        std::size_t size = 0;
        if (!parse_size(std::string(line.substr(0, line.find(';'))), 16, size))
            return refuse(400, "Invalid chunked body");
        // decoded_ stays within max_body, so the subtraction can't wrap, while adding a huge size
        // to decoded_ could. With a limit of 100 and 90 counted, 10 more pass and 11 don't.
        if (size > limits_.max_body - decoded_)
            return refuse(413, "Request body is too large");
        if (size == 0) {
            trailers_ = true;
            chunk_pos_ = eol + 1;
            continue;
        }
        const std::size_t data = eol + 1;
        // chunk_pos_ still points at the size line, so the next call reads this chunk again from
        // there, and decoded_ hasn't counted it yet.
        if (buf.size() < data + size + 1)
            return {};
        std::size_t after = data + size;
        // For "5\r\nhello\r\n" starting at p, data is p+3, after is p+8 and the next chunk line
        // begins at p+10. A lone line feed is accepted as well.
        if (buf[after] == '\r') {
            if (buf.size() < after + 2)
                return {};
            ++after;
        }
        if (buf[after] != '\n')
            return refuse(400, "Invalid chunked body");
        decoded_ += size;
        chunk_pos_ = after + 1;
    }
}

// One client socket with its buffer and timing. The destructor closes the socket, so letting go of
// the unique_ptr is what ends a connection.
struct GatedServer::Conn
{
    explicit Conn(int fd_, const GateLimits& limits) : fd(fd_), scanner(limits) {}
    ~Conn()
    {
        if (fd >= 0) {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    }
    int fd;
    std::string in;
    RequestScanner scanner;
    // Its meaning depends on the phase: request arrival, keep-alive idling, or draining after an
    // early answer.
    Clock::time_point deadline;
    std::size_t request_end = 0;
    bool started = false;
    bool continue_sent = false;
    bool draining = false;
    std::size_t drained = 0;
    std::size_t served = 0;
    std::string remote_ip, local_ip;
    int remote_port = 0, local_port = 0;
};

namespace {

// The request threads' view of a connection: exactly the bytes of one request, then the socket
// for the answer, with a deadline on every write.
class RequestStream : public httplib::Stream
{
public:
    // Borrows the buffer and both addresses by reference, so the Conn must outlive it and its
    // input must stay unchanged while httplib reads.
    RequestStream(const std::string& in, std::size_t end, int fd, const std::string& rip, int rport,
                  const std::string& lip, int lport, std::chrono::milliseconds write_deadline)
        : in_(in), end_(end), fd_(fd), rip_(rip), lip_(lip), rport_(rport), lport_(lport),
          write_deadline_(write_deadline)
    {}
    bool is_readable() const override { return pos_ < end_; }
    bool is_writable() const override { return !failed_; }
    ssize_t read(char* ptr, size_t size) override
    {
        // Returns 0 at the end of this request, so httplib sees an end of input instead of the
        // next request's bytes.
        const std::size_t n = std::min(size, end_ - pos_);
        std::memcpy(ptr, in_.data() + pos_, n);
        pos_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override
    {
        // Fixed once for the whole call, so a client that frees a little buffer space at a time
        // can't renew it.
        const auto deadline = Clock::now() + write_deadline_;
        std::size_t done = 0;
        while (done < size && !failed_) {
            ssize_t k = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL);
            if (k > 0) {
                done += static_cast<std::size_t>(k);
                continue;
            }
            if (k < 0 && errno == EINTR)
                continue;
            if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                        .count();
                pollfd p{fd_, POLLOUT, 0};
                // A wake-up leads back to send, which reports the error if there is one. A timeout
                // or a failed poll falls through to failed_, and later writes then return -1 at
                // once.
                if (left > 0 && ::poll(&p, 1, static_cast<int>(left)) > 0)
                    continue;
            }
            failed_ = true;
        }
        return failed_ ? -1 : static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        ip = rip_;
        port = rport_;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        ip = lip_;
        port = lport_;
    }
    socket_t socket() const override { return fd_; }
    bool failed() const { return failed_; }

private:
    const std::string& in_;
    std::size_t end_;
    std::size_t pos_ = 0;
    int fd_;
    const std::string &rip_, &lip_;
    int rport_, lport_;
    std::chrono::milliseconds write_deadline_;
    bool failed_ = false;
};

// Runs whatever httplib's accept loop hands over at once: handing a socket to the poll loop is
// quick, and the request threads are our own.
class InlineQueue : public httplib::TaskQueue
{
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

void address(int fd, bool peer, std::string& ip, int& port)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                  : getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (rc != 0 || addr.ss_family != AF_INET)
        return;
    auto* in = reinterpret_cast<sockaddr_in*>(&addr);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(in->sin_port);
}

} // namespace

GatedServer::GatedServer(GateLimits limits, LogLine log) : limits_(limits), log_(std::move(log))
{
    new_task_queue = [] { return new InlineQueue; };
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epoll_ < 0 || wake_fd_ < 0)
        throw std::runtime_error(std::string("cannot set up the poll loop: ") +
                                 std::strerror(errno));
    epoll_event ev{};
    ev.events = EPOLLIN;
    // A null pointer marks the wake-up descriptor; other events carry their Conn.
    ev.data.ptr = nullptr;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_fd_, &ev);
    intake_ = std::thread([this] { intake_loop(); });
    for (std::size_t i = 0; i < std::max<std::size_t>(1, limits_.threads); ++i)
        workers_.emplace_back([this] { worker_loop(); });
}

GatedServer::~GatedServer()
{
    // The threads use both descriptors and this object's members, so they are joined first.
    shut_down();
    ::close(epoll_);
    ::close(wake_fd_);
}

void GatedServer::shut_down()
{
    // Only the first call does the work, so the destructor may follow an explicit shutdown.
    if (stopping_.exchange(true))
        return;
    wake();
    {
        std::lock_guard lock(jobs_mutex_); // no worker between its check and its wait
    }
    jobs_cv_.notify_all();
    if (intake_.joinable())
        intake_.join();
    for (auto& t : workers_)
        t.join();
    jobs_.clear();
    incoming_.clear();
}

double GatedServer::elapsed_ms()
{
    return std::chrono::duration<double, std::milli>(Clock::now() - tl_started).count();
}

void GatedServer::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
}

bool GatedServer::process_and_close_socket(socket_t sock)
{
    // Despite the method's name the socket stays open: the Conn owns it from here. It is made
    // non-blocking because one intake thread reads for all clients.
    auto conn = std::make_unique<Conn>(sock, limits_);
    fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) | O_NONBLOCK);
    int on = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    address(sock, true, conn->remote_ip, conn->remote_port);
    address(sock, false, conn->local_ip, conn->local_port);
    conn->deadline = Clock::now() + limits_.request_deadline;
    hand_back(std::move(conn));
    return true;
}

void GatedServer::hand_back(std::unique_ptr<Conn> conn)
{
    {
        std::lock_guard lock(incoming_mutex_);
        incoming_.push_back(std::move(conn));
    }
    wake();
}

void GatedServer::answer_and_drain(Conn& c, int status, const std::string& message)
{
    // The message isn't escaped, so it must hold no quotes or backslashes; the callers pass fixed
    // texts.
    const std::string body = "{\"message\":\"" + message + "\"}";
    const std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
                             "\r\nContent-Type: application/json; charset=utf-8\r\n"
                             "Content-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    [[maybe_unused]] auto n = ::send(c.fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(c.fd, SHUT_WR);
    if (log_)
        log_(request_log_line_raw(c.in, status, 0.0));
    // Keep reading (and dropping) a while, so a client still sending sees the answer.
    c.draining = true;
    c.in.clear();
    c.in.shrink_to_fit();
    c.deadline = Clock::now() + std::chrono::seconds(2);
}

void GatedServer::intake_loop()
{
    std::unordered_map<Conn*, std::unique_ptr<Conn>> conns;
    std::vector<epoll_event> events(256);
    auto drop = [&](Conn* c) {
        // Erasing the entry destroys the Conn and closes its socket, so c is dangling afterwards.
        epoll_ctl(epoll_, EPOLL_CTL_DEL, c->fd, nullptr);
        conns.erase(c);
    };
    // Decides what a connection with new input does next; false when it was dropped.
    auto step = [&](Conn* c) {
        if (c->draining)
            return true;
        std::size_t lead = 0;
        // Blank lines before a request are dropped, but only until it has started, since the
        // scanner's offsets count from the front of the buffer.
        while (lead < c->in.size() && (c->in[lead] == '\r' || c->in[lead] == '\n') && !c->started)
            ++lead;
        if (lead)
            c->in.erase(0, lead);
        if (!c->in.empty() && !c->started) {
            c->started = true;
            c->deadline = Clock::now() + limits_.request_deadline;
        }
        if (!c->started)
            return true;
        RequestExtent x = c->scanner.scan(c->in);
        if (x.state == RequestExtent::State::refused) {
            answer_and_drain(*c, x.status, x.message);
            return true;
        }
        if (x.state == RequestExtent::State::incomplete) {
            // The scan has accepted the header by now, so a client whose header is refused gets
            // the error instead of a go-ahead.
            if (c->scanner.expects_continue() && c->scanner.head_done() && !c->continue_sent) {
                static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                [[maybe_unused]] auto n =
                    ::send(c->fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                c->continue_sent = true;
            }
            return true;
        }
        c->request_end = x.end;
        // The connection leaves the poll set before a worker can see it; otherwise two threads
        // could use the same socket. After the push c is off limits here, which is what false
        // tells the caller.
        epoll_ctl(epoll_, EPOLL_CTL_DEL, c->fd, nullptr);
        std::unique_ptr<Conn> owned = std::move(conns[c]);
        conns.erase(c);
        {
            std::unique_lock lock(jobs_mutex_);
            if (jobs_.size() < limits_.queue) {
                jobs_.push_back(std::move(owned));
                lock.unlock();
                jobs_cv_.notify_one();
                return false;
            }
        }
        // Queue full: owned wasn't moved, so it is answered here and put back into the poll set to
        // drain.
        answer_and_drain(*owned, 503, "The server is busy");
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.ptr = owned.get();
        epoll_ctl(epoll_, EPOLL_CTL_ADD, owned->fd, &ev);
        Conn* raw = owned.get();
        conns.emplace(raw, std::move(owned));
        return true;
    };

    char buf[16384];
    auto last_sweep = Clock::now();
    while (!stopping_) {
        // Waits 100 ms at most, so deadlines are checked even when no socket is active.
        int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 100);
        for (int i = 0; i < n; ++i) {
            auto* c = static_cast<Conn*>(events[i].data.ptr);
            if (!c) {
                std::uint64_t v;
                [[maybe_unused]] auto r = ::read(wake_fd_, &v, sizeof v);
                continue;
            }
            if (!conns.count(c))
                continue;
            bool open = true;
            // At most 8 reads of 16 KiB, 128 KiB a turn, so one busy client can't hold up the
            // rest. Polling is level-triggered and reports unread data again.
            for (int reads = 0; reads < 8 && open; ++reads) {
                ssize_t k = ::recv(c->fd, buf, sizeof buf, 0);
                if (k > 0) {
                    if (c->draining) {
                        c->drained += static_cast<std::size_t>(k);
                        if (c->drained > 64 * limits_.max_body) {
                            drop(c);
                            open = false;
                        }
                        continue;
                    }
                    c->in.append(buf, static_cast<std::size_t>(k));
                    // Stop reading once a request is whole; the rest waits for the next turn.
                    open = step(c);
                    // open is tested first: when it is false, c may belong to a worker already.
                    if (!open || c->draining)
                        break;
                    continue;
                }
                if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                    break;
                drop(c); // closed by the peer, or failed
                open = false;
            }
        }
        {
            std::vector<std::unique_ptr<Conn>> arrived;
            {
                std::lock_guard lock(incoming_mutex_);
                arrived.swap(incoming_);
            }
            for (auto& owned : arrived) {
                if (conns.size() >= limits_.max_connections)
                    continue; // dropped: closes the socket
                Conn* c = owned.get();
                epoll_event ev{};
                ev.events = EPOLLIN | EPOLLRDHUP;
                ev.data.ptr = c;
                if (epoll_ctl(epoll_, EPOLL_CTL_ADD, c->fd, &ev) != 0)
                    continue;
                conns.emplace(c, std::move(owned));
                // Bytes already in the buffer raise no poll event, so without this call a buffered
                // request would sit until the client sent more.
                if (!c->in.empty()) // pipelined: the next request may be here already
                    step(c);
            }
        }
        const auto now = Clock::now();
        if (now - last_sweep >= std::chrono::milliseconds(100)) {
            last_sweep = now;
            // Collected first because drop erases from conns, which would invalidate the loop's
            // iterator.
            std::vector<Conn*> late;
            for (auto& [c, owned] : conns)
                if (now >= c->deadline)
                    late.push_back(c);
            for (Conn* c : late) {
                // Only a half-received request gets a 408; idle and draining connections just
                // close.
                if (c->started && !c->draining) {
                    answer_and_drain(*c, 408, "The request took too long to arrive");
                    c->deadline = now; // no drain after a timeout
                }
                drop(c);
            }
        }
    }
}

void GatedServer::worker_loop()
{
    for (;;) {
        std::unique_ptr<Conn> conn;
        {
            std::unique_lock lock(jobs_mutex_);
            jobs_cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_)
                return;
            conn = std::move(jobs_.front());
            jobs_.pop_front();
        }
        serve(std::move(conn));
    }
}

void GatedServer::serve(std::unique_ptr<Conn> conn)
{
    tl_started = Clock::now();
    RequestStream stream(conn->in, conn->request_end, conn->fd, conn->remote_ip, conn->remote_port,
                         conn->local_ip, conn->local_port,
                         std::chrono::seconds(write_timeout_sec_ > 0 ? write_timeout_sec_ : 5));
    // Counts this request too: with a limit of 5, the fifth answer is the last on the connection.
    const bool last = ++conn->served >= keep_alive_max_count_;
    bool closed = false;
    const bool ok = process_request(stream, last, closed, nullptr);
    if (!ok || closed || last || stream.failed() || stopping_)
        return; // the connection closes with conn
    // Removes this request only and keeps pipelined bytes. The scanner's offsets refer to the old
    // front of the buffer, so it must be reset along with it.
    conn->in.erase(0, conn->request_end);
    conn->request_end = 0;
    conn->scanner.reset();
    conn->started = false;
    conn->continue_sent = false;
    conn->deadline = Clock::now() + limits_.idle_deadline;
    // Must come last, as the intake thread may use or destroy the connection from here on.
    hand_back(std::move(conn));
}

} // namespace devstack
