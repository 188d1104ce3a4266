/*
 * Runs one background thread that claims the oldest waiting task, looks up its assistant, asks the
 * responder for an answer and stores the result. Claiming and storing are separate short
 * transactions, so none is open while the thread waits or the answer is produced. A mutex, a flag
 * and a condition variable let a stop request cut short any wait, though not an answer in
 * progress. Errors are logged and the loop carries on with a new connection.
 */
#include "worker.h"

#include "db.h"

#include <algorithm>
#include <iostream>

namespace devstack {

namespace {
std::string text_or_empty(const pqxx::field& f)
{
    // Converting a null field to a string would throw, so null is handled first.
    return f.is_null() ? "" : f.as<std::string>();
}
} // namespace

TaskWorker::TaskWorker(const Settings& settings, const Responder& responder)
    : s_(settings), responder_(responder)
{}

TaskWorker::~TaskWorker()
{
    stop();
}

void TaskWorker::start()
{
    thread_ = std::thread([this] { loop(); });
}

void TaskWorker::stop()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that a waiter cannot miss the change between testing the flag and
        // going to sleep.
        stopping_ = true;
    }
    wake_.notify_all();
    // A joined or never started thread is not joinable, so calling stop() again from the
    // destructor does nothing more.
    if (thread_.joinable())
        thread_.join();
}

bool TaskWorker::wait_ms(int ms)
{
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wake-ups; with ms at 0 this is simply a test of the
    // flag.
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
    return !stopping_;
}

void TaskWorker::loop()
{
    // A quarter of the pace, held between 50 and 500 ms: 3000 gives 500, 1000 gives 250 and 100
    // gives 50.
    const int poll_ms = std::clamp(s_.worker_pace_ms / 4, 50, 500);
    std::unique_ptr<pqxx::connection> conn;
    bool requeued = false;
    while (wait_ms(0)) {
        try {
            if (!conn || !conn->is_open())
                conn = connect_db(s_.db);
            // Done inside the loop so that a failure is retried; the flag is set only after the
            // commit.
            if (!requeued) {
                // Work cut short by a stop is done again from the start.
                pqxx::work tx(*conn);
                tx.exec("update public.tasks set status = 'pending' where status = 'in_progress' "
                        "and id not in (select task_id from devstack.held_tasks)");
                tx.commit();
                requeued = true;
            }
            pqxx::result claimed;
            {
                pqxx::work tx(*conn);
                // A task stays pending for at least the pace time, then the oldest one is taken.
                // Skip locked passes over rows another transaction holds instead of waiting for
                // them.
                claimed = tx.exec_params(
                    "update public.tasks set status = 'in_progress' where id = ("
                    " select t.id from public.tasks t where t.status = 'pending'"
                    " and t.created_at <= now() - $1 * interval '1 millisecond'"
                    " and not exists (select 1 from devstack.held_tasks h where h.task_id = t.id)"
                    " order by t.created_at for update skip locked limit 1) "
                    "returning id, title, assistant_id",
                    s_.worker_pace_ms);
                tx.commit();
            }
            if (claimed.empty()) {
                // The result can be ignored because the loop condition tests the flag again.
                wait_ms(poll_ms);
                continue;
            }
            const std::string id = claimed[0][0].as<std::string>();
            const std::string title = claimed[0][1].as<std::string>();
            std::optional<Persona> persona;
            if (!claimed[0][2].is_null()) {
                pqxx::read_transaction tx(*conn);
                auto r = tx.exec_params("select name, role, personality, purpose, category, "
                                        "context from public.assistants where id = $1",
                                        claimed[0][2].as<std::string>());
                if (!r.empty())
                    persona = Persona{text_or_empty(r[0][0]), text_or_empty(r[0][1]),
                                      text_or_empty(r[0][2]), text_or_empty(r[0][3]),
                                      text_or_empty(r[0][4]), text_or_empty(r[0][5])};
            }
            // Stopping here leaves the task in_progress, which the requeue step of the next start
            // turns back to pending.
            if (!wait_ms(s_.worker_pace_ms))
                break;
            AiAnswer answer = responder_.task(persona, title);
            pqxx::work tx(*conn);
            // The status test keeps the answer from overwriting a task whose status changed in the
            // meantime.
            tx.exec_params("update public.tasks set status = $2, output = $3 "
                           "where id = $1 and status = 'in_progress'",
                           id, answer.ok ? "done" : "failed", answer.text);
            tx.commit();
        } catch (const std::exception& e) {
            std::cerr << "task worker: " << e.what() << "\n";
            // Dropping the connection forces a fresh one on the next round, and the one-second
            // pause prevents a tight loop while the database is down.
            conn.reset();
            if (!wait_ms(1000))
                break;
        }
    }
}

} // namespace devstack
