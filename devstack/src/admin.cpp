/*
 * Brings the database schema up to date and loads the demo rows, with a separate connection for
 * each of the two jobs. The migration path runs an embedded SQL script, then works through the
 * .sql files of one directory, each in its own transaction together with a checksum record.
 * Seeding is a single transaction around another embedded script. Transaction-level advisory
 * locks, with a different key for each job, make concurrent runs of the same job queue up.
 */
#include "admin.h"

#include "crypto.h"
#include "db.h"
#include "embedded_sql.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace devstack {

namespace fs = std::filesystem;

namespace {
std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

void migrate(const Settings& settings)
{
    auto conn = connect_db(settings.db);
    {
        pqxx::work tx(*conn);
        // One migrator at a time, even when two starts race.
        tx.exec("select pg_advisory_xact_lock(727001)");
        // Runs on every call with no record kept, so the script has to tolerate being repeated.
        tx.exec(sql::kAuthShim);
        tx.commit();
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(settings.migrations_dir))
        if (entry.is_regular_file() && entry.path().extension() == ".sql")
            files.push_back(entry.path());
    // Directory iteration has no defined order. Paths compare as text, so 10_x.sql would run
    // before 9_x.sql unless numbers are zero-padded.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        const std::string text = read_file(file);
        const std::string sum = crypto::sha256_hex(text);
        const std::string name = file.filename().string();
        pqxx::work tx(*conn);
        // The earlier commit released the lock, so each file takes it again before the lookup;
        // another migrator may have applied this file meanwhile.
        tx.exec("select pg_advisory_xact_lock(727001)");
        auto r =
            tx.exec_params("select checksum from devstack.schema_migrations where name = $1", name);
        if (!r.empty()) {
            if (r[0][0].as<std::string>() != sum)
                throw std::runtime_error("migration " + name +
                                         " changed after it was applied; reset the devstack "
                                         "database (scripts/devstack reset)");
            // Leaving without a commit rolls the transaction back, which also frees the lock.
            continue;
        }
        tx.exec(text);
        tx.exec_params("insert into devstack.schema_migrations (name, checksum) values ($1, $2)",
                       name, sum);
        // Script and record commit together, so a failed file leaves neither and is tried again
        // next run.
        tx.commit();
        std::cerr << "applied migration " << name << "\n";
    }
}

void seed(const Settings& settings)
{
    auto conn = connect_db(settings.db);
    pqxx::work tx(*conn);
    tx.exec("select pg_advisory_xact_lock(727002)");
    // The true arguments make these settings local to the transaction, so the script must run on
    // this same tx to see them.
    tx.exec_params("select set_config('velmora.demo_email', $1, true), "
                   "set_config('velmora.demo_password', $2, true), "
                   "set_config('velmora.second_email', $3, true), "
                   "set_config('velmora.second_password', $4, true)",
                   settings.demo_email, settings.demo_password, settings.second_email,
                   settings.second_password);
    tx.exec(sql::kDemo);
    tx.commit();
}

} // namespace devstack
