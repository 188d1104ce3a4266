// The server under hostile connections: bodies past the limit in any transfer encoding, slow and
// idle connections, foreign Host names, pipelining; and its request log keeps secrets out.
#include "support/devstack/support.h"

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using dstest::Api;
using dstest::env;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

int server_port()
{
    const std::string url = env("VELMORA_BACKEND_URL");
    return std::stoi(url.substr(url.rfind(':') + 1));
}

// Finds a file that lies beside the environment file: with /tmp/stack/env, "server.pid" becomes
// /tmp/stack/server.pid. If the path has no slash, rfind gives npos, adding 1 wraps to 0, and the
// bare name is used relative to the working directory.
std::string state_file(const std::string& name)
{
    const std::string envfile = qEnvironmentVariable("VELMORA_DEVSTACK_ENV").toStdString();
    return envfile.substr(0, envfile.rfind('/') + 1) + name;
}

// A raw TCP connection to the devstack (127.0.0.1 only), every wait bounded.
class Raw
{
public:
    // A failed connection does not throw but leaves fd_ at -1, so the tests check ok() before they
    // use the object.
    Raw()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(server_port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            // Keeps the destructor from closing the same number again, which could by then belong
            // to another descriptor.
            fd_ = -1;
        }
    }
    ~Raw()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The object owns its descriptor, and a copy would close it a second time. Collections
    // therefore hold it through unique_ptr.
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;
    bool ok() const { return fd_ >= 0; }

    // False once the server stopped taking input (it answered and closed).
    bool send(const std::string& data, int timeout_ms = 5000)
    {
        // The kernel may accept just part of the data, so the loop goes on from the count already
        // taken. The timeout applies to each wait for room and starts anew after every partial
        // write.
        std::size_t done = 0;
        while (done < data.size()) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, timeout_ms) <= 0)
                return false;
            // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise
            // SIGPIPE and end the test program. Some tests provoke exactly that close.
            ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads until `until` appears, the peer closes, or the time is up.
    std::string read(int timeout_ms, const std::string& until = "")
    {
        // Bytes collect in got_ over the life of the connection, and each call returns all of
        // them, not just the new ones. With an empty `until`, reading goes on until the peer
        // closes or the deadline passes.
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        char buf[8192];
        // The first flag guarantees one round even if the deadline is already over, which makes
        // read(0) a look at what has arrived without waiting.
        for (bool first = true; first || Clock::now() < end; first = false) {
            // Tested before waiting, so text that an earlier call already collected is returned at
            // once.
            if (!until.empty() && got_.find(until) != std::string::npos)
                break;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd p{fd_, POLLIN, 0};
            // The remaining time is clamped at 0 because poll() takes a negative timeout as a wait
            // without end.
            if (::poll(&p, 1, static_cast<int>(std::max<long>(0, left))) <= 0)
                break;
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            // Zero is an orderly close and a negative value an error such as a reset; both count
            // as closed, while a timeout in poll() does not.
            if (n <= 0) {
                closed_ = true;
                break;
            }
            got_.append(buf, static_cast<std::size_t>(n));
        }
        return got_;
    }
    // Set by read() alone, so a close by the server goes unnoticed until a read runs into it.
    bool closed() const { return closed_; }

private:
    int fd_ = -1;
    std::string got_;
    bool closed_ = false;
};

// Builds a complete request head. Each line in `extra` must bring its own CRLF, since the last
// CRLF added here is the empty line that ends the head. The Host value includes the port because
// the server refuses a Host without it.
std::string head(const std::string& method, const std::string& path, const std::string& extra)
{
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_port()) +
           "\r\napikey: " + env("VELMORA_ANON_KEY") + "\r\n" + extra + "\r\n";
}

// Takes the three characters after "HTTP/1.1 ": "HTTP/1.1 413 ..." gives 413. Anything shorter
// than 12 characters or starting differently gives 0, so a missing answer simply fails the
// comparison with the expected status.
int status_of(const std::string& answer)
{
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12)
        return 0;
    return std::stoi(answer.substr(9, 3));
}

// Reads VmHWM, the peak resident memory the Linux kernel records for the server process. As a peak
// it keeps a brief spike visible afterwards, so a difference of two readings shows how far a
// request pushed it up. The result is -1 when the process or the line cannot be found.
long server_peak_kib()
{
    std::ifstream pidfile(state_file("server.pid"));
    std::string pid;
    pidfile >> pid;
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Frames `size` bytes as one HTTP chunk: the length in hexadecimal, CRLF, the data, CRLF. For
// 65536 the first line is "10000". A size of 0 would produce the chunk that ends a body.
std::string chunk(std::size_t size)
{
    char len[32];
    std::snprintf(len, sizeof len, "%zx\r\n", size);
    return len + std::string(size, 'x') + "\r\n";
}

} // namespace

// Raw connections send what an ordinary HTTP client would not, such as broken framing, unfinished
// heads or several requests in one write. The shared Api object sends normal requests beside them,
// and several tests end with /health through it to show that the server still answers. The memory
// and log tests read the server's pid and log files, so they have to run on the same machine as
// the server.
class TestHardening : public QObject
{
    Q_OBJECT
    Api api;
    // Access token of the second demo user, set once in initTestCase().
    std::string user;

private slots:
    void initTestCase()
    {
        json s = api.sign_in(env("VELMORA_SECOND_EMAIL"), env("VELMORA_SECOND_PASSWORD"));
        user = s.value("access_token", "");
        QVERIFY(!user.empty());
    }

    // Chunked bodies count against the limit while they arrive; nothing past it is kept.
    void chunkedBodyPastTheLimit_data()
    {
        // The limit must hold whatever the route: even the unknown path is expected to give 413
        // and not 404.
        QTest::addColumn<QString>("path");
        QTest::newRow("route that does not exist") << "/no/such/route";
        QTest::newRow("rest") << "/rest/v1/tasks";
        QTest::newRow("auth") << "/auth/v1/signup";
    }
    void chunkedBodyPastTheLimit()
    {
        QFETCH(QString, path);
        // A reading of -1 would make the growth check below meaningless, hence the check that it
        // is positive.
        const long peak_before = server_peak_kib();
        QVERIFY(peak_before > 0);
        Raw c;
        QVERIFY(c.ok());
        QVERIFY(c.send(head("POST", path.toStdString(),
                            "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n")));
        // Up to 100 MiB, until the server answers.
        const std::string piece = chunk(64 * 1024);
        std::size_t sent = 0;
        // The order of the conditions matters: the cap first, then a look for an answer without
        // waiting, and only then another chunk. The loop ends on the first bytes from the server
        // or when it stops taking data. Without the cap of 1600 chunks, a server that ignored the
        // limit would be fed without end.
        while (sent < 100u * 1024 * 1024 && c.read(0, "\r\n\r\n").empty() && c.send(piece, 3000))
            sent += 64 * 1024;
        const std::string answer = c.read(10000, "\r\n\r\n");
        // `sent` also counts bytes that were still in socket buffers when the server refused, so 8
        // MiB is a loose bound and not the limit itself.
        QVERIFY2(sent < 8u * 1024 * 1024, qPrintable(QString::number(sent)));
        QVERIFY2(status_of(answer) == 413, answer.c_str());
        // 100 MiB offered; the server's peak memory grew by far less than that.
        QVERIFY2(server_peak_kib() - peak_before < 32 * 1024,
                 qPrintable(QString::number(server_peak_kib() - peak_before)));
        QCOMPARE(api.get("/health").status, 200);
    }

    // Within the limit a chunked body is read like any other.
    void chunkedBodyWithinTheLimit()
    {
        Raw c;
        QVERIFY(c.ok());
        const std::string body = R"({"title":"chunked task"})";
        const std::string h = head("POST", "/rest/v1/tasks",
                                   "Authorization: Bearer " + user +
                                       "\r\nContent-Type: application/json\r\nPrefer: "
                                       "return=representation\r\nTransfer-Encoding: chunked\r\n");
        // The 24-byte body is cut inside the JSON text: "a" announces the first 10 bytes, up to
        // the quote that opens the title, and "e" the other 14. Two writes make the server join
        // the pieces before it can parse them.
        QVERIFY(c.send(h + "a\r\n" + body.substr(0, 10) + "\r\n"));
        QVERIFY(c.send("e\r\n" + body.substr(10) + "\r\n0\r\n\r\n"));
        // Waits for the title and not just for the end of the head, because the Prefer header asks
        // for the stored row in the answer.
        const std::string answer = c.read(10000, "chunked task\"");
        QVERIFY2(status_of(answer) == 201, answer.c_str());
        auto conn = dstest::db();
        pqxx::work tx(*conn);
        // Looking in the database proves that exactly one row was stored, and deleting it keeps
        // the next run's count at 1.
        QCOMPARE(tx.exec("delete from public.tasks where title = 'chunked task'").affected_rows(),
                 1u);
        tx.commit();
    }

    void refusedBeforeTheBody_data()
    {
        // The rows contain nothing but headers, and the test sends no body, so every status has to
        // be decided from the head. A server that waited for the announced bytes would run into
        // the read timeout instead. 104857600 bytes are 100 MiB.
        QTest::addColumn<QString>("headers");
        QTest::addColumn<int>("status");
        QTest::newRow("length past the limit") << "Content-Length: 104857600\r\n" << 413;
        QTest::newRow("length that does not parse") << "Content-Length: -1\r\n" << 400;
        QTest::newRow("two lengths") << "Content-Length: 2\r\nContent-Length: 3\r\n" << 400;
        QTest::newRow("length and chunked") << "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n"
                                            << 400;
        QTest::newRow("other transfer encoding") << "Transfer-Encoding: gzip, chunked\r\n" << 501;
        QTest::newRow("compressed body") << "Content-Encoding: gzip\r\nContent-Length: 5\r\n"
                                         << 415;
        QTest::newRow("huge header") << "X-Pad: " + QString(70000, 'p') + "\r\n" << 431;
    }
    void refusedBeforeTheBody()
    {
        QFETCH(QString, headers);
        QFETCH(int, status);
        Raw c;
        QVERIFY(c.ok());
        // The result of send() is ignored because the server may refuse and close while the
        // 70,000-character header is still being written. What counts is the answer.
        c.send(head("POST", "/rest/v1/tasks", headers.toStdString()));
        const std::string answer = c.read(10000, "\r\n\r\n");
        QVERIFY2(status_of(answer) == status, answer.substr(0, 200).c_str());
        QCOMPARE(api.get("/health").status, 200);
    }

    // Connections that dribble their head or send nothing hold no request thread, and each
    // request has a deadline.
    void slowAndIdleConnections()
    {
        constexpr int kSlow = 64;  // more than the server's request threads
        constexpr int kIdle = 200; // and many more doing nothing
        // The vectors keep all connections open until the test returns; a Raw that went out of
        // scope earlier would close its socket and take the load away.
        std::vector<std::unique_ptr<Raw>> slow, idle;
        for (int i = 0; i < kSlow; ++i) {
            slow.push_back(std::make_unique<Raw>());
            QVERIFY(slow.back()->ok());
            // The empty line that ends a head is left out on purpose, so the server has to keep
            // waiting for more headers.
            QVERIFY(slow.back()->send("GET /health HTTP/1.1\r\nHost: 127.0.0.1:" +
                                      std::to_string(server_port()) + "\r\n"));
        }
        for (int i = 0; i < kIdle; ++i) {
            idle.push_back(std::make_unique<Raw>());
            QVERIFY(idle.back()->ok());
        }
        // For four seconds the slow ones send a header line each second while normal requests
        // keep being answered promptly.
        const auto attack_end = Clock::now() + std::chrono::seconds(4);
        auto next_line = Clock::now();
        int answered = 0;
        while (Clock::now() < attack_end) {
            if (Clock::now() >= next_line) {
                for (auto& s : slow)
                    s->send("X-Slow: 1\r\n", 100);
                // Adding to the planned time instead of the current one keeps the schedule at
                // seconds 0, 1, 2 and 3 even if a round takes long.
                next_line += std::chrono::seconds(1);
            }
            // The clock starts after the slow lines are sent, so the two-second limit covers just
            // the two normal requests together.
            const auto t0 = Clock::now();
            auto health = api.get("/health");
            auto tasks = api.get("/rest/v1/tasks?select=id&limit=1", api.as(user));
            const auto took = Clock::now() - t0;
            QCOMPARE(health.status, 200);
            EXPECT_STATUS(tasks, 200);
            QVERIFY2(took < std::chrono::seconds(2),
                     qPrintable(QString::number(
                         std::chrono::duration_cast<std::chrono::milliseconds>(took).count())));
            ++answered;
        }
        // The limit per round alone would let as few as three rounds fill the four seconds; this
        // demands a little more.
        QVERIFY(answered >= 4);
        // The head never ends: the server gives up on it within its deadline (10 s) with 408.
        for (auto& s : slow) {
            // No end text is given, so the read lasts until the server closes. The deadlines of
            // the 64 connections run side by side: the first read waits for most of the time and
            // the later ones find their answers ready.
            const std::string answer = s->read(15000);
            QVERIFY2(s->closed(), "a slow connection is still open");
            QVERIFY2(status_of(answer) == 408, answer.c_str());
        }
        QCOMPARE(api.get("/health").status, 200);
    }

    // Only the devstack's own names are answered (no DNS rebinding from a web page).
    void foreignHostRefused_data()
    {
        // Both the name, in any letter case, and the port have to match. A correct address without
        // its port, or with another one, is refused with 421 just like a foreign name.
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("status");
        const QString port = QString::number(server_port());
        QTest::newRow("own address") << "127.0.0.1:" + port << 200;
        QTest::newRow("localhost") << "localhost:" + port << 200;
        QTest::newRow("localhost any case") << "LocalHost:" + port << 200;
        QTest::newRow("rebound name") << "attacker.example:" + port << 421;
        QTest::newRow("no port") << "127.0.0.1" << 421;
        QTest::newRow("other port") << "127.0.0.1:1" << 421;
        QTest::newRow("missing") << "" << 421;
    }
    void foreignHostRefused()
    {
        QFETCH(QString, host);
        QFETCH(int, status);
        Raw c;
        QVERIFY(c.ok());
        std::string request = "GET /rest/v1/tasks?select=id HTTP/1.1\r\n";
        // An empty value leaves the header out altogether; it does not send an empty Host.
        if (!host.isEmpty())
            request += "Host: " + host.toStdString() + "\r\n";
        // Connection: close makes the server end the connection after its answer, so the read
        // below does not sit out its ten seconds.
        request += "apikey: " + env("VELMORA_ANON_KEY") + "\r\nAuthorization: Bearer " + user +
                   "\r\nConnection: close\r\n\r\n";
        QVERIFY(c.send(request));
        const std::string answer = c.read(10000);
        QVERIFY2(status_of(answer) == status, answer.substr(0, 300).c_str());
        // A refusal must not carry rows either: the token is valid, and the query would otherwise
        // return ids.
        if (status != 200)
            QVERIFY2(answer.find("\"id\"") == std::string::npos, answer.c_str());
    }

    // Requests sent back to back on one connection are answered in order, each exactly once.
    void pipelinedRequests()
    {
        Raw c;
        QVERIFY(c.ok());
        // These 7 bytes sit between the second and third request. If the server left them unread
        // after its 404, it would take them for the start of the next request.
        const std::string body = R"({"x":1})";
        QVERIFY(c.send(head("GET", "/health", "") +
                       head("POST", "/no/such/route",
                            "Content-Length: " + std::to_string(body.size()) + "\r\n") +
                       body + head("GET", "/auth/v1/health", "Connection: close\r\n")));
        const std::string answer = c.read(10000);
        QVERIFY(c.closed());
        // Each search starts where the previous one matched, which checks the order 200, 404, 200.
        // If one is missing, its npos carries over to the next search and the check below fails.
        const auto first = answer.find("HTTP/1.1 200");
        const auto second = answer.find("HTTP/1.1 404", first);
        const auto third = answer.find("HTTP/1.1 200", second);
        QVERIFY2(first == 0 && second != std::string::npos && third != std::string::npos,
                 answer.c_str());
        QVERIFY2(answer.find("GoTrue") != std::string::npos, answer.c_str());
    }

    // One line per request in the server's log, without any secret of the request.
    void requestLogKeepsSecretsOut()
    {
        const std::string password = env("VELMORA_SECOND_PASSWORD");
        json s = api.sign_in(env("VELMORA_SECOND_EMAIL"), password);
        const std::string access = s.value("access_token", "");
        const std::string refresh = s.value("refresh_token", "");
        QVERIFY(!access.empty() && !refresh.empty());
        auto r = api.send("POST", "/auth/v1/token?grant_type=refresh_token",
                          json{{"refresh_token", refresh}}.dump(), api.auth_headers());
        EXPECT_STATUS(r, 200);
        // Random values cannot match anything logged earlier, so finding one would point to this
        // run's requests.
        const std::string code = "logcheck" + dstest::random_hex(12);
        EXPECT_STATUS(api.get("/auth-callback.html?target=desktop&code=" + code), 200);
        const std::string marker = "logmarker" + dstest::random_hex(6);
        EXPECT_STATUS(
            api.get("/rest/v1/tasks?select=id&title=eq." + marker + "&apikey=" + api.anon_key,
                    api.as(access)),
            200);

        // The log is written by another process, so the file is read afresh on each attempt until
        // the line of the last request shows up. That line lists the parameter names sorted and
        // without values: select, title and apikey appear as "apikey&select&title".
        const std::string path = state_file("server.log");
        std::string log;
        auto read_log = [&] {
            std::ifstream in(path);
            log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            return log.find("GET /rest/v1/tasks?apikey&select&title 200 ") != std::string::npos;
        };
        QTRY_VERIFY_WITH_TIMEOUT(read_log(), 10000);
        QVERIFY2(log.find("POST /auth/v1/token?grant_type 200 ") != std::string::npos,
                 "no line for the sign-in");
        QVERIFY2(log.find("GET /auth-callback.html?code&target 200 ") != std::string::npos,
                 "no line for the callback page");
        // Between them these values travelled in a request body, the Authorization header and
        // query strings. The failure message shows at most 12 characters of the value that was
        // found.
        for (const std::string& secret : {password, access, refresh, code, marker, api.anon_key})
            QVERIFY2(log.find(secret) == std::string::npos,
                     ("the log holds a secret: " + secret.substr(0, 12)).c_str());
    }
};

QTEST_GUILESS_MAIN(TestHardening)
#include "tst_devstack_hardening.moc"
