/*
 * Parses the query-string language for columns, filters, ordering and counts, and turns the
 * results into pieces of SQL. The parsers look only at syntax and throw a RestError with status
 * 400 at the first thing they cannot read. The clause builders then check column names and
 * relations against the schema cache, quote them, and pass filter values to a SqlBuilder. One
 * SqlBuilder must serve a whole statement, since it numbers both the placeholders and the table
 * aliases.
 */
#include "rest_query.h"

#include <cctype>

namespace devstack::rest {

namespace {

// pos counts from 0 and is reported from 1; a position at or past the end reads as "end of input".
// For "a,,b" in select, pos 2 gives: unexpected "," at position 3.
RestError parse_error(const std::string& what, const std::string& text, std::size_t pos,
                      const std::string& expecting)
{
    std::string found = pos < text.size() ? "\"" + text.substr(pos, 1) + "\"" : "end of input";
    return {400, "PGRST100", "failed to parse " + what + " (" + text + ")",
            "unexpected " + found + " at position " + std::to_string(pos + 1) + " expecting " +
                expecting,
            std::nullopt};
}

// The cast is needed because isalnum has undefined behaviour for negative char values, as bytes of
// non-ASCII text can be.
bool name_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Recursive descent over one cursor: list() reads items separated by commas, item() reads one and
// calls list() again for the columns of an embed. The text is held by reference, so the parser
// must not outlive it.
class SelectParser
{
public:
    explicit SelectParser(const std::string& text) : text_(text) {}

    std::vector<SelectItem> parse()
    {
        // list() stops at the first character it cannot use, so leftover text such as the ")" in
        // "id)" is caught by the check after it.
        auto items = list(0);
        if (pos_ != text_.size())
            fail("\",\" or end of input");
        return items;
    }

private:
    [[noreturn]] void fail(const std::string& expecting)
    {
        throw parse_error("select parameter", text_, pos_, expecting);
    }
    void skip_space()
    {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
    }
    // Reads a bare or double-quoted name along with the space around it. Quotes allow characters
    // that name_char() refuses, but there is no escape, so a quoted name cannot contain a double
    // quote. An empty name is refused in both forms, which also rejects "a,,b" and "a()".
    std::string name()
    {
        skip_space();
        std::string out;
        if (pos_ < text_.size() && text_[pos_] == '"') {
            ++pos_;
            while (pos_ < text_.size() && text_[pos_] != '"')
                out.push_back(text_[pos_++]);
            if (pos_ >= text_.size())
                fail("closing double quote");
            ++pos_;
        } else {
            while (pos_ < text_.size() && name_char(text_[pos_]))
                out.push_back(text_[pos_++]);
        }
        if (out.empty())
            fail("a column name, \"*\" or an embedded table");
        skip_space();
        return out;
    }
    std::vector<SelectItem> list(int depth)
    {
        std::vector<SelectItem> items;
        for (;;) {
            items.push_back(item(depth));
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            return items;
        }
    }
    // Grammar of one item: "*", or [alias:]name with an optional (list). For "boss:users(id,name)"
    // the first name becomes the alias, users the name, and id and name the children.
    SelectItem item(int depth)
    {
        SelectItem it;
        skip_space();
        // The star returns at once, so it can have neither an alias nor children.
        if (pos_ < text_.size() && text_[pos_] == '*') {
            ++pos_;
            skip_space();
            it.name = "*";
            return it;
        }
        it.name = name();
        // A single colon marks an alias. A double colon is left unread, so "id::text" fails in
        // parse() at position 3 instead of giving an alias.
        if (pos_ < text_.size() && text_[pos_] == ':' &&
            (pos_ + 1 >= text_.size() || text_[pos_ + 1] != ':')) {
            ++pos_;
            it.alias = it.name;
            it.name = name();
        }
        if (pos_ < text_.size() && text_[pos_] == '(') {
            // Top-level items have depth 0, so "a(b(c))" is accepted, with embeds at depths 0 and
            // 1, while the third parenthesis in "a(b(c(d)))" is refused. The limit also bounds the
            // recursion.
            if (depth >= 2)
                fail("a column (embeds nest at most two levels)");
            ++pos_;
            it.embed = true;
            it.children = list(depth + 1);
            if (pos_ >= text_.size() || text_[pos_] != ')')
                fail("\")\"");
            ++pos_;
            skip_space();
        }
        return it;
    }

    const std::string& text_;
    std::size_t pos_ = 0;
};

// Splits "(a,b)" into its values. Quotes protect commas, so ("a,b",c) gives two values, and within
// them a backslash takes the next character literally. The whole filter text is passed along just
// for error messages.
std::vector<std::string> parse_in_list(const std::string& text, const std::string& whole)
{
    if (text.size() < 2 || text.front() != '(' || text.back() != ')')
        throw parse_error("filter", whole, 0, "\"in.(value,...)\"");
    std::vector<std::string> out;
    const std::string body = text.substr(1, text.size() - 2);
    std::size_t i = 0;
    // "()" means no values at all, which where_clause() turns into a condition that is false.
    // Without this exit the loop would return one empty string.
    if (body.empty())
        return out;
    // The bound includes body.size() so that a trailing comma yields a last empty value: "(a,)"
    // gives "a" and "".
    while (i <= body.size()) {
        std::string v;
        if (i < body.size() && body[i] == '"') {
            ++i;
            while (i < body.size() && body[i] != '"') {
                if (body[i] == '\\' && i + 1 < body.size())
                    ++i;
                v.push_back(body[i++]);
            }
            if (i >= body.size())
                throw parse_error("filter", whole, 0, "closing double quote");
            ++i;
        } else {
            while (i < body.size() && body[i] != ',')
                v.push_back(body[i++]);
        }
        out.push_back(v);
        // After a value, only the end or a comma may follow; this catches text after a closing
        // quote, as in ("a"b).
        if (i >= body.size())
            break;
        if (body[i] != ',')
            throw parse_error("filter", whole, 0, "\",\"");
        ++i;
    }
    return out;
}

} // namespace

std::vector<SelectItem> parse_select(const std::string& text)
{
    return SelectParser(text).parse();
}

// Reads [not.]operator.value, splitting at the first dot after the optional prefix, so "eq.1.5"
// keeps "1.5" as its value. Operators other than in leave exactly one entry in values, which
// where_clause() depends on.
Filter parse_filter(const std::string& column, const std::string& text)
{
    Filter f;
    f.column = column;
    std::string rest = text;
    if (rest.rfind("not.", 0) == 0) {
        f.negate = true;
        rest = rest.substr(4);
    }
    const auto dot = rest.find('.');
    if (dot == std::string::npos)
        throw parse_error("filter", text, rest.size(), "an operator such as \"eq.\"");
    f.op = rest.substr(0, dot);
    const std::string value = rest.substr(dot + 1);
    static const char* ops[] = {"eq", "neq", "gt", "gte", "lt", "lte", "like", "ilike", "is", "in"};
    bool known = false;
    for (const char* op : ops)
        known = known || f.op == op;
    if (!known)
        throw parse_error("filter", text, 0,
                          "one of eq, neq, gt, gte, lt, lte, like, ilike, is, in");
    if (f.op == "in") {
        f.values = parse_in_list(value, text);
    } else if (f.op == "is") {
        // This value is written into the SQL as a bare keyword and not bound, so where_clause()
        // relies on the check here. Lower-casing first lets NULL or True pass.
        std::string v;
        for (char c : value)
            v.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        if (v != "null" && v != "true" && v != "false" && v != "unknown")
            throw parse_error("filter", text, dot + 1, "null, true, false or unknown");
        f.values = {v};
    } else {
        f.values = {value};
    }
    return f;
}

// Reads terms such as "name.desc.nullslast,id", where a later modifier of the same kind replaces
// an earlier one. Direction defaults to ascending.
std::vector<OrderItem> parse_order(const std::string& text)
{
    std::vector<OrderItem> out;
    std::size_t start = 0;
    // Including text.size() makes empty text or a trailing comma produce one more empty term,
    // which is refused for lack of a column name.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        const std::string term = text.substr(start, comma - start);
        OrderItem item;
        std::size_t p = 0;
        while (p < term.size() && term[p] != '.') {
            if (!name_char(term[p]))
                throw parse_error("order", text, start + p, "a column name");
            item.column.push_back(term[p++]);
        }
        if (item.column.empty())
            throw parse_error("order", text, start + p, "a column name");
        // p stands on a dot at the start of each round, so the modifier begins at p + 1 and runs
        // to the next dot or the end.
        while (p < term.size()) {
            const std::size_t next = term.find('.', p + 1);
            const std::string mod =
                term.substr(p + 1, next == std::string::npos ? std::string::npos : next - p - 1);
            if (mod == "asc" || mod == "desc")
                item.desc = mod == "desc";
            else if (mod == "nullsfirst" || mod == "nullslast")
                item.nulls = mod == "nullsfirst" ? "first" : "last";
            else
                throw parse_error("order", text, start + p + 1,
                                  "\"asc\", \"desc\", \"nullsfirst\" or \"nullslast\"");
            p = next == std::string::npos ? term.size() : next;
        }
        out.push_back(item);
        start = comma + 1;
    }
    return out;
}

// At most nine digits are accepted, so the largest value is 999999999; it fits even a 32-bit long
// and std::stol cannot overflow. Signs and spaces are refused as non-digits.
long parse_count(const std::string& name, const std::string& text)
{
    if (text.empty() || text.size() > 9)
        throw parse_error(name + " parameter", text, text.empty() ? 0 : 9, "a whole number");
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            throw parse_error(name + " parameter", text, i, "digit or end of input");
    return std::stol(text);
}

// Doubling an inner quote keeps it part of the identifier: a"b becomes "a""b".
std::string quote_ident(const std::string& name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    return out + "\"";
}

std::string SqlBuilder::bind(std::optional<std::string> value)
{
    // libpq would cut the text at a NUL; Postgres text cannot hold one anyway.
    if (value && value->find('\0') != std::string::npos)
        throw RestError{400, "22P05", "unsupported Unicode escape sequence",
                        "\\u0000 cannot be converted to text.", std::nullopt};
    // The placeholder is the position just filled: the first value returns $1, the second $2. As
    // each placeholder carries its number, values need not be bound in the order they appear in
    // the SQL. An empty optional stands for SQL null.
    params_.push_back(std::move(value));
    return "$" + std::to_string(params_.size());
}

namespace {
RestError unknown_column(const Table& table, const std::string& column)
{
    return {400, "42703", "column " + table.name + "." + column + " does not exist", std::nullopt,
            std::nullopt};
}
} // namespace

// Builds the column list for one table and calls itself for embeds, which become correlated
// subqueries returning JSON. With alias t0, "id,boss:users(name)" gives "t0"."id" as "id" followed
// by a subquery labelled "boss".
std::string select_list(const SchemaCache& cache, const Table& table, const std::string& alias,
                        const std::vector<SelectItem>& items, SqlBuilder& sql)
{
    std::string out;
    for (const auto& item : items) {
        if (!out.empty())
            out += ", ";
        if (item.name == "*") {
            out += quote_ident(alias) + ".*";
            continue;
        }
        // The label becomes the JSON key in the result, so without an alias the key is the
        // requested name itself.
        const std::string label = quote_ident(item.alias.empty() ? item.name : item.alias);
        if (!item.embed) {
            if (!table.column(item.name))
                throw unknown_column(table, item.name);
            out += quote_ident(alias) + "." + quote_ident(item.name) + " as " + label;
            continue;
        }
        auto rel = cache.relation(table, item.name);
        if (!rel)
            throw RestError{400, "PGRST200",
                            "Could not find a relationship between '" + table.name + "' and '" +
                                item.name + "' in the schema cache",
                            "Searched for a foreign key relationship between '" + table.name +
                                "' and '" + item.name +
                                "' in the schema 'public', but no matches were found.",
                            std::nullopt};
        // Inner aliases start at t1 while the outer table is called t0, so nested levels, even of
        // the same table, stay distinct in the join condition.
        const std::string inner = sql.next_alias();
        const std::string body =
            "select " + select_list(cache, *rel->target, inner, item.children, sql) + " from " +
            "\"public\"." + quote_ident(rel->target->name) + " as " + quote_ident(inner) +
            " where " + quote_ident(inner) + "." + quote_ident(rel->target_column) + " = " +
            quote_ident(alias) + "." + quote_ident(rel->source_column);
        // To-one gives a single object, or null without a match. To-many gives an array, and
        // coalesce is needed because json_agg over no rows returns null instead of [].
        if (rel->to_one)
            out += "(select row_to_json(_e) from (" + body + " limit 1) _e) as " + label;
        else
            out += "coalesce((select json_agg(_e) from (" + body + ") _e), '[]'::json) as " + label;
    }
    return out;
}

// Joins the filters with "and"; with no filters the result is empty text. A first filter
// status=eq.open becomes where "t0"."status" = $1, with open bound.
std::string where_clause(const Table& table, const std::string& alias,
                         const std::vector<Filter>& filters, SqlBuilder& sql)
{
    std::string out;
    for (const auto& f : filters) {
        if (!table.column(f.column))
            throw unknown_column(table, f.column);
        const std::string col = quote_ident(alias) + "." + quote_ident(f.column);
        std::string cond;
        if (f.op == "is") {
            cond = col + " is " + f.values[0]; // one of four checked keywords
        } else if (f.op == "in") {
            // SQL does not allow "in ()", so an empty list becomes false; negated, it matches all
            // rows.
            if (f.values.empty()) {
                cond = "false";
            } else {
                cond = col + " in (";
                for (std::size_t i = 0; i < f.values.size(); ++i)
                    cond += (i ? ", " : "") + sql.bind(f.values[i]);
                cond += ")";
            }
        } else {
            static const std::map<std::string, std::string> ops = {
                {"eq", "="}, {"neq", "<>"}, {"gt", ">"},      {"gte", ">="},
                {"lt", "<"}, {"lte", "<="}, {"like", "like"}, {"ilike", "ilike"}};
            std::string v = f.values[0];
            // The star serves as wildcard because % has a special meaning in URLs. Only the
            // pattern operators translate it, so eq.a*b still compares with a literal star.
            if (f.op == "like" || f.op == "ilike")
                for (auto& c : v)
                    if (c == '*')
                        c = '%';
            cond = col + " " + ops.at(f.op) + " " + sql.bind(v);
        }
        // The parentheses make "not" cover the whole condition. Where a comparison with null is
        // unknown, its negation is unknown too, so such rows match neither form.
        out += (out.empty() ? " where " : " and ") + (f.negate ? "not (" + cond + ")" : cond);
    }
    return out;
}

// Without a nulls choice Postgres applies its default: nulls last when ascending, first when
// descending.
std::string order_clause(const Table& table, const std::string& alias,
                         const std::vector<OrderItem>& order)
{
    std::string out;
    for (const auto& o : order) {
        if (!table.column(o.column))
            throw unknown_column(table, o.column);
        out += (out.empty() ? " order by " : ", ") + quote_ident(alias) + "." +
               quote_ident(o.column) + (o.desc ? " desc" : " asc");
        if (!o.nulls.empty())
            out += " nulls " + o.nulls;
    }
    return out;
}

} // namespace devstack::rest
