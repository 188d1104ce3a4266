#pragma once

#include "db.h"
#include "rest_schema.h"

#include <optional>
#include <string>
#include <vector>

namespace devstack::rest {

// A refusal in PostgREST's shape: {"code", "details", "hint", "message"}.
struct RestError
{
    int status;
    std::string code;
    std::string message;
    std::optional<std::string> details;
    std::optional<std::string> hint;
};

struct SelectItem
{
    std::string name; // column or embedded table; "*" for all columns
    std::string alias;
    bool embed = false;
    std::vector<SelectItem> children;
};

struct Filter
{
    std::string column;
    bool negate = false;
    std::string op; // eq neq gt gte lt lte like ilike is in
    std::vector<std::string> values;
};

struct OrderItem
{
    std::string column;
    bool desc = false;
    std::string nulls; // "", "first", "last"
};

std::vector<SelectItem> parse_select(const std::string& text);
Filter parse_filter(const std::string& column, const std::string& text);
std::vector<OrderItem> parse_order(const std::string& text);
long parse_count(const std::string& name, const std::string& text);

std::string quote_ident(const std::string& name);

// Collects bound values while SQL text is put together; values never enter the text.
class SqlBuilder
{
public:
    std::string bind(std::optional<std::string> value);
    const Params& params() const { return params_; }
    std::string next_alias() { return "t" + std::to_string(++aliases_); }

private:
    Params params_;
    int aliases_ = 0;
};

std::string select_list(const SchemaCache& cache, const Table& table, const std::string& alias,
                        const std::vector<SelectItem>& items, SqlBuilder& sql);
std::string where_clause(const Table& table, const std::string& alias,
                         const std::vector<Filter>& filters, SqlBuilder& sql);
std::string order_clause(const Table& table, const std::string& alias,
                         const std::vector<OrderItem>& order);

} // namespace devstack::rest
