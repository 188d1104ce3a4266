#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <pqxx/pqxx>
#include <string>
#include <vector>

namespace devstack {

// A fixed set of connections shared by the request threads; a broken one is replaced lazily.
class DbPool
{
public:
    DbPool(std::string conninfo, std::size_t size);

    class Lease
    {
    public:
        Lease(DbPool& pool, std::unique_ptr<pqxx::connection> conn);
        Lease(Lease&&) = default;
        ~Lease();
        pqxx::connection& operator*() { return *conn_; }
        pqxx::connection* operator->() { return conn_.get(); }

    private:
        DbPool* pool_;
        std::unique_ptr<pqxx::connection> conn_;
    };

    Lease acquire();
    const std::string& conninfo() const { return conninfo_; }

private:
    void give_back(std::unique_ptr<pqxx::connection> conn);

    std::string conninfo_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<pqxx::connection>> idle_;
    std::size_t free_slots_;
};

std::unique_ptr<pqxx::connection> connect_db(const std::string& conninfo);

// The fields of a server error, read back from libpq's message text.
struct PgError
{
    std::string code;
    std::string message;
    std::optional<std::string> detail;
    std::optional<std::string> hint;
};
PgError parse_pg_error(const pqxx::sql_error& e);

// Bind values: nullopt is SQL NULL; everything else travels as untyped text.
using Params = std::vector<std::optional<std::string>>;
pqxx::result exec_params(pqxx::transaction_base& tx, const std::string& sql, const Params& params);

} // namespace devstack
