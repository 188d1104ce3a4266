/*
 * Starts the devstack, serves HTTP on the loopback address and shuts down in order when a stop
 * signal arrives. Startup blocks the signals, waits for the database schema, sets up the server's
 * limits and hooks, installs the route groups and starts the task worker before listening. Each
 * request that reaches routing has first passed the host and text checks in the pre-routing hook.
 * The main thread stays in the listen call until the signal thread stops the server, and only then
 * is the worker stopped.
 */
#include "server.h"

#include "auth.h"
#include "db.h"
#include "functions.h"
#include "gate.h"
#include "http_util.h"
#include "request_log.h"
#include "responder.h"
#include "rest.h"
#include "worker.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

namespace devstack {

namespace {

// Any standard exception counts as "not ready yet", a failed query as much as a refused
// connection, and each try opens a new connection. After 51 failures, with 50 pauses of 200 ms (10
// seconds plus the time spent connecting), the last exception goes to the caller.
rest::SchemaCache load_schema(const Settings& s)
{
    // The database may still be starting when we are.
    for (int attempt = 0;; ++attempt) {
        try {
            auto conn = connect_db(s.db);
            rest::SchemaCache cache;
            cache.load(*conn);
            return cache;
        } catch (const std::exception& e) {
            if (attempt >= 50)
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
}

void log_line(const std::string& line)
{
    // Callers may be on different threads; the lock keeps each line and its flush together.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// Only the devstack's own names: a web page on another name (DNS rebinding) gets nothing.
bool own_host(const httplib::Request& req, int port)
{
    // The port must be present and the match is exact: with port 54321, "LOCALHOST:54321" passes,
    // while "localhost" alone or a missing Host header is refused.
    const std::string host = http::lower(req.get_header_value("Host"));
    const std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

// Text that PostgreSQL cannot store as given never reaches a handler.
bool clean_target(const httplib::Request& req)
{
    if (!http::is_clean_text(req.path))
        return false;
    for (const auto& [name, value] : req.params)
        if (!http::is_clean_text(name) || !http::is_clean_text(value))
            return false;
    return true;
}

void refuse(const httplib::Request& req, httplib::Response& res, int status,
            const std::string& message)
{
    // rfind with position 0 is a prefix test. It picks the error shape for the part of the API
    // being called; "/rest" without the trailing slash gets the plain message form.
    if (req.path.rfind("/rest/", 0) == 0)
        http::send_json(
            res, status,
            {{"code", "PGRST100"}, {"details", nullptr}, {"hint", nullptr}, {"message", message}});
    else if (req.path.rfind("/auth/", 0) == 0)
        send_auth_error(req, res, {status, "validation_failed", message});
    else
        http::send_json(res, status, {{"message", message}});
}

} // namespace

int serve(const Settings& s)
{
    // Block the stop signals before any thread starts; one thread waits for them below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Threads created later inherit this mask, so a stop signal stays pending for sigwait instead
    // of ending the process at once.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    DbPool pool(s.db, static_cast<std::size_t>(s.db_pool_size));
    const rest::SchemaCache cache = load_schema(s);
    Responder responder(s);

    GateLimits limits;
    limits.max_body = s.max_body_bytes;
    limits.threads = static_cast<std::size_t>(s.http_threads);
    GatedServer server(limits, log_line);
    server.set_payload_max_length(s.max_body_bytes);
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(5);
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::vector<std::string> names;
        // Equal names sit next to each other in params, so comparing with the last one is enough:
        // a=1&a=2&b=3 gives a, b. Parameter values are not passed to the log line.
        for (const auto& p : req.params)
            if (names.empty() || names.back() != p.first)
                names.push_back(p.first);
        log_line(
            request_log_line(req.method, req.path, names, res.status, GatedServer::elapsed_ms()));
    });
    const int port = s.port;
    server.set_pre_routing_handler([port](const httplib::Request& req, httplib::Response& res) {
        if (!own_host(req, port)) {
            refuse(req, res, 421,
                   "This server answers only requests for 127.0.0.1:" + std::to_string(port) +
                       " or localhost:" + std::to_string(port));
            // Handled ends the request here, before any route runs; Unhandled lets routing go on.
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!clean_target(req)) {
            refuse(req, res, 400, "The address contains NUL or text that is not UTF-8");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_exception_handler(
        [](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
            // The exception itself is neither logged nor sent; the client sees only a generic
            // message.
            std::cerr << "unhandled failure on " << req.method << " " << req.path << "\n";
            http::send_json(res, 500, {{"message", "Internal server error"}});
        });
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            // A body already written by a handler is kept; only empty 404 and 413 responses are
            // filled in.
            if (!res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            if (res.status == 404)
                http::send_json(res, 404, {{"message", "no Route matched with those values"}});
            else if (res.status == 413)
                http::send_json(res, 413, {{"message", "Request body is too large"}});
            else
                return httplib::Server::HandlerResponse::Unhandled;
            return httplib::Server::HandlerResponse::Handled;
        }));

    // httplib tries handlers in the order they were registered, so where two patterns match one
    // path, the earlier install wins.
    Auth auth(s, pool);
    auth.install(server);
    install_site_pages(server, s);
    rest::Rest rest(s, pool, cache);
    rest.install(server);
    Functions functions(s, pool, responder);
    functions.install(server);
    server.Get("/health", [](const httplib::Request&, httplib::Response& res) {
        http::send_json(res, 200, {{"status", "ok"}});
    });

    TaskWorker worker(s, responder);
    if (s.worker_enabled)
        worker.start();

    std::thread stopper([&server, stop_signals] {
        int sig = 0;
        // Waiting in an ordinary thread allows the call to stop(), which a signal handler could
        // not safely make.
        sigwait(&stop_signals, &sig);
        server.stop();
    });
    stopper.detach();

    // Binding apart from listening lets a busy port be reported before the "listening" line. The
    // worker may already be running here; its destructor stops and joins it on this early return.
    if (!server.bind_to_port("127.0.0.1", s.port)) {
        std::cerr << "velmora-devstack: cannot listen on 127.0.0.1:" << s.port << "\n";
        return 1;
    }
    std::cerr << "velmora-devstack: listening on http://127.0.0.1:" << s.port
              << (responder.online() ? " (AI provider configured)" : " (offline responder)")
              << "\n";
    // Blocks until stop() is called.
    server.listen_after_bind();
    server.shut_down();
    worker.stop();
    return 0;
}

} // namespace devstack
