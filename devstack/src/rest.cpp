/*
 * Serves reads and writes on one table at a time under /rest/v1/ by turning an HTTP request into a
 * checked description and handing that on for execution. A call passes the API key check in
 * handle(), then parse(), then run(), and a refusal in either of the last two travels as a thrown
 * RestError that handle() turns into a JSON answer. parse() settles who is asking, which table is
 * meant and what the query string and body want. Settings, pool and cache are held by reference
 * and shared by the calls, so they must outlive the Rest object.
 */
#include "rest.h"

#include "auth.h"
#include "http_util.h"
#include "json_input.h"
#include "jwt.h"
#include "rest_request.h"

#include <algorithm>
#include <iostream>
#include <set>

namespace devstack::rest {

using nlohmann::json;

namespace {
// The only roles a token may name. The accepted name is later set as the database role, so adding
// one here lets tokens run SQL as it.
const std::set<std::string> kRoles = {"anon", "authenticated", "service_role"};

// Keeps the key in the error body with a JSON null when there is no text, so clients find the same
// four keys in each error.
json nullable(const std::optional<std::string>& s)
{
    return s ? json(*s) : json(nullptr);
}

} // namespace

// Exact codes are tested before the class prefixes because some overlap: 25006 gives 405 although
// class 25 gives 500, and P0001 gives 400 although P0 gives 500. A code that matches nothing, such
// as 23502, ends as 400.
int status_for_sqlstate(const std::string& code, bool anon)
{
    // rfind with start 0 can match only at the beginning, which makes this a prefix test.
    auto cls = [&code](const char* p) { return code.rfind(p, 0) == 0; };
    // Missing privilege: an anonymous caller gets 401 because signing in may help, a known one
    // gets 403.
    if (code == "42501")
        return anon ? 401 : 403;
    if (code == "23503" || code == "23505")
        return 409;
    if (code == "25006")
        return 405;
    if (code == "P0001")
        return 400;
    if (code == "42883" || code == "42P01")
        return 404;
    if (cls("08") || cls("53"))
        return 503;
    if (cls("0L") || cls("0P") || cls("28"))
        return 403;
    // 42P17 is a full code among two-letter classes; the prefix test serves both, and other class
    // 42 codes without a case above still reach 400.
    for (const char* p : {"09", "25", "2D", "38", "39", "3B", "40", "54", "55", "57", "58", "F0",
                          "HV", "P0", "XX", "42P17"})
        if (cls(p))
            return 500;
    return 400;
}

void send_rest_error(httplib::Response& res, const RestError& e)
{
    http::send_json(res, e.status,
                    {{"code", e.code},
                     {"details", nullable(e.details)},
                     {"hint", nullable(e.hint)},
                     {"message", e.message}});
}

Rest::Rest(const Settings& settings, DbPool& pool, const SchemaCache& cache)
    : s_(settings), pool_(pool), cache_(cache)
{}

// The handler captures this, so the Rest object must stay alive and in place while the server can
// call it. The pattern takes exactly one path segment, which parse() reads back as matches[1].
void Rest::install(httplib::Server& server)
{
    const char* pattern = R"(/rest/v1/([^/]+))";
    auto h = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    server.Get(pattern, h);
    server.Post(pattern, h);
    server.Patch(pattern, h);
    server.Delete(pattern, h);
}

void Rest::handle(const httplib::Request& req, httplib::Response& res)
{
    // Nothing is written to res here on a refusal; the check gets res for that purpose.
    if (!check_apikey(s_, req, res))
        return;
    // Handler order matters: broken_connection derives from std::exception, so it must come first
    // to become 503 instead of 500. RestError is a plain struct that the last handler would not
    // catch.
    try {
        Request r = parse(req, res);
        if (r.table)
            run(r, res);
    } catch (const RestError& e) {
        send_rest_error(res, e);
    } catch (const pqxx::broken_connection&) {
        send_rest_error(res, {503, "PGRST000", "Could not connect with the database", std::nullopt,
                              std::nullopt});
    } catch (const std::exception& e) {
        // The exception text goes to the log only; the client gets a fixed message.
        std::cerr << "rest: " << req.method << " " << req.path << " failed: " << e.what() << "\n";
        send_rest_error(res,
                        {500, "PGRST000", "Internal server error", std::nullopt, std::nullopt});
    }
}

Rest::Request Rest::parse(const httplib::Request& req, httplib::Response& res)
{
    Request r;
    // HEAD is handled as a read, so later code has to tell apart only four methods.
    r.method = req.method == "HEAD" ? "GET" : req.method;
    const bool reading = r.method == "GET";
    const char* profile_header = reading ? "Accept-Profile" : "Content-Profile";
    if (req.has_header(profile_header) && req.get_header_value(profile_header) != "public")
        throw RestError{406, "PGRST106", "Invalid schema: " + req.get_header_value(profile_header),
                        std::nullopt, "Only the following schemas are exposed: public"};

    // Who runs the query: the token's role, or anon without a user token.
    json claims = {{"role", "anon"}};
    // A request without a bearer token keeps the anon claims; one with a bad token is refused, not
    // downgraded to anon. The claims are examined only once the status is ok.
    if (auto token = http::bearer_token(req)) {
        auto v = jwt::verify(*token, s_.jwt_secret, jwt::now_seconds());
        std::string message;
        if (v.status == jwt::Status::expired)
            message = "JWT expired";
        else if (v.status != jwt::Status::ok)
            message = "JWSError JWSInvalidSignature";
        else if (!v.claims.contains("role") || !v.claims["role"].is_string() ||
                 !kRoles.count(v.claims["role"].get<std::string>()))
            message = "JWT role is not allowed";
        if (!message.empty()) {
            res.set_header("WWW-Authenticate",
                           "Bearer error=\"invalid_token\", error_description=\"" + message + "\"");
            throw RestError{401, v.status == jwt::Status::expired ? "PGRST303" : "PGRST301",
                            message, std::nullopt, std::nullopt};
        }
        claims = v.claims;
    }
    // The lookup cannot fail: role is either the default above or was checked to be an allowed
    // string.
    r.role = claims["role"].get<std::string>();
    r.claims = claims.dump();

    const std::string name = req.matches[1];
    r.table = cache_.table(name);
    if (!r.table)
        throw RestError{404, "PGRST205",
                        "Could not find the table 'public." + name + "' in the schema cache",
                        std::nullopt, std::nullopt};

    // An absent select means all columns.
    r.select = parse_select(req.has_param("select") ? req.get_param_value("select") : "*");
    // A repeated column adds one filter per occurrence, so age=gte.18&age=lt.65 gives a range.
    // Unreserved keys are taken as column names, which where_clause() checks later against the
    // table.
    for (const auto& [key, value] : req.params) {
        if (key == "select" || key == "apikey")
            continue;
        if (key == "order")
            r.order = parse_order(value);
        else if (key == "limit")
            r.limit = parse_count("limit", value);
        else if (key == "offset")
            r.offset = parse_count("offset", value);
        else if (key == "columns" || key == "on_conflict" || key == "or" || key == "and")
            throw RestError{400, "PGRST100",
                            "the \"" + key + "\" parameter is not supported by this server",
                            std::nullopt, std::nullopt};
        else
            r.filters.push_back(parse_filter(key, value));
    }
    r.singular =
        req.get_header_value("Accept").find("application/vnd.pgrst.object") != std::string::npos;
    r.representation =
        req.get_header_value("Prefer").find("return=representation") != std::string::npos;

    if (!reading && r.method != "DELETE") {
        if (!json_depth_within(req.body))
            throw RestError{400, "PGRST102", "Empty or invalid json",
                            "The body nests deeper than " + std::to_string(kMaxJsonDepth) +
                                " levels",
                            std::nullopt};
        // With exceptions turned off, bad text yields a discarded value that is refused below. An
        // empty body counts as {}, which for POST means one row of defaults.
        r.body = json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
        // Only POST may send an array, and its elements must all be objects. An empty array passes
        // and later writes nothing.
        const bool rows_ok =
            r.body.is_object() || (r.method == "POST" && r.body.is_array() &&
                                   std::all_of(r.body.begin(), r.body.end(),
                                               [](const json& row) { return row.is_object(); }));
        if (r.body.is_discarded() || !rows_ok)
            throw RestError{400, "PGRST102", "Empty or invalid json", std::nullopt, std::nullopt};
        // A single object is wrapped so that one loop covers both shapes. write_statement()
        // dereferences table->column() for these keys without a check and relies on this one.
        for (const auto& row : r.body.is_array() ? r.body : json::array({r.body}))
            for (auto it = row.begin(); it != row.end(); ++it)
                if (!r.table->column(it.key()))
                    throw RestError{400, "PGRST204",
                                    "Could not find the '" + it.key() + "' column of '" +
                                        r.table->name + "' in the schema cache",
                                    std::nullopt, std::nullopt};
    }
    // limit, offset and order do not count as filters, so limit=1 alone does not permit a PATCH or
    // DELETE.
    if ((r.method == "PATCH" || r.method == "DELETE") && r.filters.empty())
        throw RestError{400, "21000",
                        r.method == "PATCH" ? "UPDATE requires a WHERE clause"
                                            : "DELETE requires a WHERE clause",
                        std::nullopt, std::nullopt};
    return r;
}

} // namespace devstack::rest
