/*
 * Lends out PostgreSQL connections, binds query parameters and turns libpq error text back into
 * fields. acquire takes an idle connection or opens one through connect_db, and the Lease returns
 * it through give_back when destroyed. Idle connections, free slots and connections in use add up
 * to the pool size. connect_db sets up each session so that parse_pg_error can read its messages.
 */
#include "db.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace devstack {

std::unique_ptr<pqxx::connection> connect_db(const std::string& conninfo)
{
    auto c = std::make_unique<pqxx::connection>(conninfo);
    // Verbose messages carry the SQLSTATE, which some of libpqxx's exceptions do not keep.
    c->set_verbosity(pqxx::connection_base::verbose);
    pqxx::nontransaction tx(*c);
    // Set outside a transaction block, so the settings last for the whole session. lc_messages 'C'
    // keeps the English prefixes that parse_pg_error looks for.
    tx.exec("set timezone = 'UTC'; set lc_messages = 'C'");
    return c;
}

// Opens nothing yet: free_slots_ counts connections that may still be opened, so size must be at
// least 1 for acquire to return.
DbPool::DbPool(std::string conninfo, std::size_t size)
    : conninfo_(std::move(conninfo)), free_slots_(size)
{}

DbPool::Lease::Lease(DbPool& pool, std::unique_ptr<pqxx::connection> conn)
    : pool_(&pool), conn_(std::move(conn))
{}

DbPool::Lease::~Lease()
{
    // A moved-from lease has no connection left and gives nothing back.
    if (pool_ && conn_)
        pool_->give_back(std::move(conn_));
}

DbPool::Lease DbPool::acquire()
{
    std::unique_ptr<pqxx::connection> conn;
    {
        std::unique_lock lock(mutex_);
        available_.wait(lock, [this] { return !idle_.empty() || free_slots_ > 0; });
        if (!idle_.empty()) {
            conn = std::move(idle_.back());
            idle_.pop_back();
        } else {
            --free_slots_;
        }
    }
    // Connecting happens outside the lock, so a slow server doesn't hold up other threads. A
    // closed idle connection already owns its slot, so replacing it leaves the count alone.
    if (!conn || !conn->is_open()) {
        try {
            conn = connect_db(conninfo_);
        } catch (...) {
            // Without giving the slot back, each failed connect would shrink the pool for good.
            std::lock_guard lock(mutex_);
            ++free_slots_;
            available_.notify_one();
            throw;
        }
    }
    return Lease(*this, std::move(conn));
}

void DbPool::give_back(std::unique_ptr<pqxx::connection> conn)
{
    std::lock_guard lock(mutex_);
    if (conn->is_open())
        idle_.push_back(std::move(conn));
    else
        ++free_slots_;
    available_.notify_one();
}

PgError parse_pg_error(const pqxx::sql_error& e)
{
    PgError out;
    out.code = e.sqlstate();
    std::istringstream in(e.what());
    std::string line;
    std::string* current = nullptr;
    while (std::getline(in, line)) {
        auto take = [&](const char* prefix, std::string& field) {
            const std::string p(prefix);
            if (line.rfind(p, 0) != 0)
                return false;
            field = line.substr(p.size());
            current = &field;
            return true;
        };
        std::string detail, hint;
        if (take("ERROR:  ", out.message) || take("FATAL:  ", out.message)) {
            // Verbose form: "ERROR:  42501: message".
            const std::string& m = out.message;
            // "42501: denied" splits into code 42501 and message "denied". A code taken from the
            // exception is kept.
            if (m.size() > 7 && m[5] == ':' && m[6] == ' ' &&
                std::all_of(m.begin(), m.begin() + 5, [](char c) {
                    return std::isdigit(static_cast<unsigned char>(c)) ||
                           std::isupper(static_cast<unsigned char>(c));
                })) {
                if (out.code.empty())
                    out.code = m.substr(0, 5);
                out.message = m.substr(7);
            }
            continue;
        }
        if (take("DETAIL:  ", detail)) {
            out.detail = detail;
            // take left current on a string local to this pass; move it to the stored copy so
            // later lines can be appended.
            current = &*out.detail;
            continue;
        }
        if (take("HINT:  ", hint)) {
            out.hint = hint;
            current = &*out.hint;
            continue;
        }
        if (line.rfind("LINE ", 0) == 0 || line.rfind("CONTEXT:  ", 0) == 0 ||
            line.rfind("QUERY:  ", 0) == 0 || line.rfind("LOCATION:  ", 0) == 0) {
            current = nullptr;
            continue;
        }
        // Lines that match no prefix continue the last field, with the line break put back;
        // indented ones are skipped.
        if (current && !line.empty() && line[0] != ' ')
            *current += "\n" + line;
    }
    if (out.message.empty())
        out.message = e.what();
    return out;
}

pqxx::result exec_params(pqxx::transaction_base& tx, const std::string& sql, const Params& params)
{
    std::vector<const char*> raw;
    raw.reserve(params.size());
    for (const auto& p : params)
        raw.push_back(p ? p->c_str() : nullptr);
    return tx.exec_params(sql, pqxx::prepare::make_dynamic_params(raw));
}

} // namespace devstack
