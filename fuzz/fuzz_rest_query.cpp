// Feeds arbitrary text to the devstack's REST query parsers (select with embeds, filters, order,
// limit) and builds the SQL over a fixed catalogue; checks what must hold for every input: only
// RestError is thrown, and no outside text reaches the SQL outside a quoted identifier or a bound
// value.

#include "rest_query.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace devstack::rest;

namespace {

const SchemaCache& catalogue()
{
    static const SchemaCache cache = [] {
        SchemaCache c;
        c.add({"tasks",
               {{"id", "uuid"},
                {"user_id", "uuid"},
                {"assistant_id", "uuid"},
                {"title", "text"},
                {"status", "text"},
                {"output", "text"},
                {"created_at", "timestamp with time zone"}},
               {{"assistant_id", "assistants", "id"}}});
        c.add({"assistants",
               {{"id", "uuid"}, {"name", "text"}, {"meta", "jsonb"}, {"owner_id", "uuid"}},
               {}});
        c.add({"workforce_items",
               {{"id", "uuid"}, {"assistant_id", "uuid"}, {"user_id", "uuid"}},
               {{"assistant_id", "assistants", "id"}}});
        return c;
    }();
    return cache;
}

[[noreturn]] void broken(const char* what, const std::string& sql)
{
    std::fprintf(stderr, "%s:\n%s\n", what, sql.c_str());
    std::abort();
}

// Outside quoted identifiers the statement holds only our own SQL: no string literal but the
// empty-array one, no statement separator, no comment, parameters only as $n.
void check_sql(const std::string& sql)
{
    std::string rest;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        if (sql[i] == '"') {
            ++i;
            while (i < sql.size() && !(sql[i] == '"' && (i + 1 >= sql.size() || sql[i + 1] != '"')))
                i += sql[i] == '"' ? 2 : 1;
            if (i >= sql.size())
                broken("unterminated identifier", sql);
            continue;
        }
        rest.push_back(sql[i]);
    }
    for (std::size_t at; (at = rest.find("'[]'::json")) != std::string::npos;)
        rest.erase(at, 10);
    if (rest.find('\'') != std::string::npos || rest.find(';') != std::string::npos ||
        rest.find("--") != std::string::npos || rest.find("/*") != std::string::npos)
        broken("outside text in the statement", sql);
    for (unsigned char c : rest)
        if (c < 0x20 || c >= 0x7f)
            broken("unexpected byte in the statement", sql);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Fields separated by newlines: select, order, filter column, filter text, limit.
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string field[5];
    std::size_t start = 0;
    for (int i = 0; i < 5 && start <= input.size(); ++i) {
        std::size_t nl = i == 4 ? input.size() : input.find('\n', start);
        if (nl == std::string::npos)
            nl = input.size();
        field[i] = input.substr(start, nl - start);
        start = nl + 1;
    }
    const SchemaCache& cache = catalogue();
    const Table& table = *cache.table(field[2].size() % 2 ? "tasks" : "assistants");
    try {
        auto select = parse_select(field[0].empty() ? "*" : field[0]);
        std::vector<OrderItem> order;
        if (!field[1].empty())
            order = parse_order(field[1]);
        std::vector<Filter> filters;
        if (!field[2].empty())
            filters.push_back(parse_filter(field[2], field[3]));
        if (!field[4].empty())
            parse_count("limit", field[4]);
        SqlBuilder sql;
        const std::string statement =
            "select " + select_list(cache, table, "t0", select, sql) + " from x as \"t0\"" +
            where_clause(table, "t0", filters, sql) + order_clause(table, "t0", order);
        check_sql(statement);
        // Compared values travel as bound parameters.
        static const std::string compared[] = {"eq", "neq", "gt", "gte", "lt", "lte", "in"};
        for (const auto& f : filters) {
            if (std::find(std::begin(compared), std::end(compared), f.op) == std::end(compared))
                continue;
            for (const auto& v : f.values)
                if (std::find(sql.params().begin(), sql.params().end(),
                              std::optional<std::string>(v)) == sql.params().end())
                    broken("a compared value is not bound", statement);
        }
    } catch (const RestError& e) {
        if (e.status < 400 || e.status > 499)
            broken("a parse failure that is not a client error", e.message);
    }
    return 0;
}
