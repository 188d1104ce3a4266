// Runs one parsed REST request as one transaction under the caller's role and claims.
#include "http_util.h"
#include "rest.h"
#include "rest_request.h"

namespace devstack::rest {

using nlohmann::json;

namespace {

// Turns a JSON value into the text to bind: null becomes SQL null, 5 becomes "5". A string loses
// its quotes, except for json and jsonb columns, where the bare word abc would not be valid JSON
// and "abc" with quotes is.
std::optional<std::string> value_text(const json& v, const Column& col)
{
    if (v.is_null())
        return std::nullopt;
    if (v.is_string() && col.type != "json" && col.type != "jsonb")
        return v.get<std::string>();
    return v.dump();
}

// The write statement without RETURNING; empty when there is nothing to write.
std::string write_statement(const Rest::Request& r, const std::string& target, SqlBuilder& sql)
{
    const Table& table = *r.table;
    if (r.method == "DELETE")
        return "delete from " + target + " as \"t0\"" + where_clause(table, "t0", r.filters, sql);
    // The set values are bound before the filter values, so with two columns and one filter the
    // filter gets $3. An empty object leaves nothing to set and returns empty text, which run()
    // treats as zero rows.
    if (r.method == "PATCH") {
        std::string set;
        for (auto it = r.body.begin(); it != r.body.end(); ++it)
            set += (set.empty() ? "" : ", ") + quote_ident(it.key()) + " = " +
                   sql.bind(value_text(it.value(), *table.column(it.key())));
        if (set.empty())
            return "";
        return "update " + target + " as \"t0\" set " + set +
               where_clause(table, "t0", r.filters, sql);
    }
    const json rows = r.body.is_array() ? r.body : json::array({r.body});
    if (rows.empty())
        return "";
    // A multi-row insert has one column list, so this gathers the union of keys in the order first
    // seen. [{"a":1},{"b":2}] gives columns a, b and the tuples ($1, $2), ($3, $4), with $2 and $3
    // bound as null. A key missing from one row therefore stores null, not the column's default.
    std::vector<std::string> columns;
    for (const auto& row : rows)
        for (auto it = row.begin(); it != row.end(); ++it)
            if (std::find(columns.begin(), columns.end(), it.key()) == columns.end())
                columns.push_back(it.key());
    // "default values" can insert only one row, so several empty objects are refused instead of
    // silently becoming one.
    if (columns.empty()) {
        if (rows.size() > 1)
            throw RestError{400, "PGRST102", "Rows without any column cannot be inserted in bulk",
                            std::nullopt, std::nullopt};
        return "insert into " + target + " default values";
    }
    std::string names, values;
    for (const auto& c : columns)
        names += (names.empty() ? "" : ", ") + quote_ident(c);
    for (const auto& row : rows) {
        std::string tuple;
        for (const auto& c : columns)
            tuple +=
                (tuple.empty() ? "" : ", ") +
                sql.bind(row.contains(c) ? value_text(row[c], *table.column(c)) : std::nullopt);
        values += (values.empty() ? "(" : ", (") + tuple + ")";
    }
    return "insert into " + target + " (" + names + ") values " + values;
}

} // namespace

// Builds the complete statement before taking a connection, so a bad column or relation is refused
// without using the pool. An empty statement means nothing to write and skips the database.
void Rest::run(const Request& r, httplib::Response& res)
{
    SqlBuilder sql;
    const std::string target = "\"public\"." + quote_ident(r.table->name);
    const bool reading = r.method == "GET";
    const bool returns_rows = reading || r.representation;
    std::string statement;
    if (reading) {
        // Each result row is converted to JSON by Postgres and comes back as one text column.
        // Filters, order and limits sit in the inner query, where the alias t0 is visible.
        statement = "select row_to_json(_r)::text from (select " +
                    select_list(cache_, *r.table, "t0", r.select, sql) + " from " + target +
                    " as \"t0\"" + where_clause(*r.table, "t0", r.filters, sql) +
                    order_clause(*r.table, "t0", r.order);
        if (r.limit)
            statement += " limit " + sql.bind(std::to_string(*r.limit));
        if (r.offset)
            statement += " offset " + sql.bind(std::to_string(*r.offset));
        statement += ") _r";
    } else {
        const std::string write = write_statement(r, target, sql);
        // The write runs inside a CTE, and its returned rows take the name t0, so the same select
        // and order code works on them. The filters are not repeated, because the write has
        // already applied them. Embedded tables are read from the snapshot taken before the write.
        if (!write.empty() && r.representation)
            statement = "with _w as (" + write + " returning *) select row_to_json(_r)::text " +
                        "from (select " + select_list(cache_, *r.table, "t0", r.select, sql) +
                        " from _w as \"t0\"" + order_clause(*r.table, "t0", r.order) + ") _r";
        else
            statement = write;
    }

    // The database takes at most 65535 bound values in one statement.
    if (sql.params().size() > 65535)
        throw RestError{400, "PGRST102", "Too many values in one request",
                        std::to_string(sql.params().size()) +
                            " values; at most 65535 fit in one statement",
                        "Send the rows in smaller batches"};
    std::vector<std::string> rows;
    std::size_t count = 0;
    if (!statement.empty()) {
        auto conn = pool_.acquire();
        pqxx::work tx(*conn);
        try {
            // The third argument true limits the settings to this transaction, so role and claims
            // do not remain on the connection for its next user. This has to run before the
            // statement, which then executes with that role's privileges and a ten-second limit.
            exec_params(tx,
                        "select set_config('role', $1, true), "
                        "set_config('request.jwt.claims', $2, true), "
                        "set_config('request.method', $3, true), "
                        "set_config('statement_timeout', '10s', true)",
                        {r.role, r.claims, r.method});
            auto result = exec_params(tx, statement, sql.params());
            if (returns_rows) {
                for (const auto& row : result)
                    rows.push_back(row[0].as<std::string>());
                count = rows.size();
            } else {
                // Without returned rows the affected count stands in, so the single-object check
                // below also works for plain writes.
                count = static_cast<std::size_t>(result.affected_rows());
            }
        } catch (const pqxx::sql_error& e) {
            // Only errors reported for the SQL itself are translated here; a lost connection is
            // not a sql_error and reaches handle(), which answers 503.
            PgError pe = parse_pg_error(e);
            throw RestError{status_for_sqlstate(pe.code, r.role == "anon"), pe.code, pe.message,
                            pe.detail, pe.hint};
        }
        // Under the single-object Accept anything but one row is refused, and a write undone.
        if (r.singular && count != 1)
            throw RestError{406, "PGRST116", "Cannot coerce the result to a single JSON object",
                            "The result contains " + std::to_string(count) + " rows", std::nullopt};
        // Leaving the block by an exception skips this, and the destructor of tx then rolls the
        // work back.
        tx.commit();
    } else if (r.singular) {
        throw RestError{406, "PGRST116", "Cannot coerce the result to a single JSON object",
                        "The result contains 0 rows", std::nullopt};
    }

    if (reading || r.method == "PATCH")
        res.set_header("Content-Range",
                       count == 0 ? std::string("*/*") : "0-" + std::to_string(count - 1) + "/*");
    else
        res.set_header("Content-Range", "*/*");
    if (!returns_rows) {
        res.status = r.method == "POST" ? 201 : 204;
        return;
    }
    if (r.representation)
        res.set_header("Preference-Applied", "return=representation");
    // The rows are already JSON text, so they are joined as they are, without parsing them again.
    std::string body;
    if (r.singular) {
        // front() is valid because a singular request with any count other than one has already
        // thrown.
        body = rows.front();
    } else {
        body = "[";
        for (std::size_t i = 0; i < rows.size(); ++i)
            body += (i ? "," : "") + rows[i];
        body += "]";
    }
    res.status = r.method == "POST" ? 201 : 200;
    res.set_content(body, r.singular ? "application/vnd.pgrst.object+json; charset=utf-8"
                                     : "application/json; charset=utf-8");
}

} // namespace devstack::rest
