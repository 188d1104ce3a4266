#include "server.h"

#include "auth.h"
#include "db.h"
#include "functions.h"
#include "http_util.h"
#include "responder.h"
#include "rest.h"
#include "worker.h"

#include <csignal>
#include <iostream>
#include <thread>

namespace devstack {

namespace {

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

} // namespace

int serve(const Settings& s)
{
    // Block the stop signals before any thread starts; one thread waits for them below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    DbPool pool(s.db, static_cast<std::size_t>(s.db_pool_size));
    const rest::SchemaCache cache = load_schema(s);
    Responder responder(s);

    httplib::Server server;
    const int threads = s.http_threads;
    server.new_task_queue = [threads] {
        return new httplib::ThreadPool(static_cast<std::size_t>(threads));
    };
    server.set_payload_max_length(s.max_body_bytes);
    server.set_keep_alive_max_count(1000);
    server.set_read_timeout(30, 0);
    server.set_exception_handler(
        [](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
            std::cerr << "unhandled failure on " << req.method << " " << req.path << "\n";
            http::send_json(res, 500, {{"message", "Internal server error"}});
        });
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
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
        sigwait(&stop_signals, &sig);
        server.stop();
    });
    stopper.detach();

    if (!server.bind_to_port("127.0.0.1", s.port)) {
        std::cerr << "velmora-devstack: cannot listen on 127.0.0.1:" << s.port << "\n";
        return 1;
    }
    std::cerr << "velmora-devstack: listening on http://127.0.0.1:" << s.port
              << (responder.online() ? " (AI provider configured)" : " (offline responder)")
              << "\n";
    server.listen_after_bind();
    worker.stop();
    return 0;
}

} // namespace devstack
