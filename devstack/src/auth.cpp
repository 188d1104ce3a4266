/*
 * Wires the auth endpoints into the HTTP server and holds the checks they share. A request passes
 * through a wrapper that may demand an API key, then calls the member handler and turns whatever
 * it throws into a JSON error. Handlers and input helpers can therefore refuse a request by
 * throwing AuthError instead of writing a response. The health route alone bypasses that wrapper.
 */
#include "auth.h"

#include "http_util.h"
#include "json_input.h"
#include "jwt.h"

#include <algorithm>
#include <iostream>
#include <regex>

namespace devstack {

using nlohmann::json;

void send_auth_error(const httplib::Request& req, httplib::Response& res, const AuthError& e)
{
    // Any dated version from 2024-01-01 on selects the newer body shape.
    const std::string version = req.get_header_value("X-Supabase-Api-Version");
    static const std::regex date_re(R"(\d{4}-\d{2}-\d{2})");
    // The pattern fixes the width of each part, so comparing text also compares dates: 2023-12-31
    // gets the older shape, 2024-01-01 the newer. A missing header is empty, fails the match and
    // gets the older one.
    const bool dated = std::regex_match(version, date_re) && version >= "2024-01-01";
    json body;
    if (dated) {
        body = {{"code", e.code}, {"message", e.message}};
        res.set_header("X-Supabase-Api-Version", "2024-01-01");
    } else {
        // In this shape "code" is the numeric HTTP status and the textual code moves to
        // "error_code".
        body = {{"code", e.status}, {"error_code", e.code}, {"msg", e.message}};
    }
    // Merged last, so an extra field replaces a standard one of the same name.
    for (auto it = e.extra.begin(); it != e.extra.end(); ++it)
        body[it.key()] = it.value();
    res.set_header("x-sb-error-code", e.code);
    http::send_json(res, e.status, body);
}

bool check_apikey(const Settings& s, const httplib::Request& req, httplib::Response& res)
{
    std::string key = req.get_header_value("apikey");
    if (key.empty() && req.has_param("apikey"))
        key = req.get_param_value("apikey");
    if (key.empty()) {
        http::send_json(res, 401,
                        {{"message", "No API key found in request"},
                         {"hint", "No `apikey` request header or url param was found."}});
        return false;
    }
    auto v = jwt::verify(key, s.jwt_secret, jwt::now_seconds());
    // A failed verification, a missing role and a non-string role all become the empty string, so
    // the single test below refuses them together. A validly signed token with another role, such
    // as "authenticated", is refused too.
    const std::string role =
        v.status == jwt::Status::ok && v.claims.contains("role") && v.claims["role"].is_string()
            ? v.claims["role"].get<std::string>()
            : "";
    if (role != "anon" && role != "service_role") {
        http::send_json(res, 401,
                        {{"message", "Invalid API key"},
                         {"hint", "Double check your Supabase `anon` or `service_role` API key."}});
        return false;
    }
    return true;
}

json parse_json_object(const std::string& body)
{
    // Depth is checked on the raw text, before the parser builds any nested values.
    if (!json_depth_within(body))
        throw AuthError{400, "bad_json",
                        "Request body nests deeper than " + std::to_string(kMaxJsonDepth) +
                            " levels"};
    // With exceptions turned off, a syntax error comes back as a discarded value, which must be
    // tested before the object check.
    auto j = json::parse(body, nullptr, false);
    if (j.is_discarded())
        throw AuthError{400, "bad_json", "Could not parse request body as JSON"};
    if (!j.is_object())
        throw AuthError{400, "bad_json", "Request body must be a JSON object"};
    return j;
}

bool valid_email(const std::string& email)
{
    static const std::regex re(R"([^@\s"'<>()\[\],;:\\]+@[^@\s"'<>()\[\],;:\\]+\.[A-Za-z]{2,63})");
    return email.size() <= 255 && http::is_clean_text(email) &&
           std::none_of(email.begin(), email.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }) &&
           std::regex_match(email, re);
}

Auth::Auth(const Settings& settings, DbPool& pool)
    : s_(settings), pool_(pool),
      issuer_("http://127.0.0.1:" + std::to_string(settings.port) + "/auth/v1")
{}

// The returned lambda captures this, so the Auth object must live as long as the server can still
// dispatch requests. When the key check fails, it has already written the 401, and the handler is
// not run.
httplib::Server::Handler Auth::route(Handler h, bool needs_apikey)
{
    return [this, h, needs_apikey](const httplib::Request& req, httplib::Response& res) {
        if (needs_apikey && !check_apikey(s_, req, res))
            return;
        try {
            (this->*h)(req, res);
        } catch (const AuthError& e) {
            // AuthError does not derive from std::exception, so it needs its own catch clause.
            send_auth_error(req, res, e);
        } catch (const pqxx::data_exception&) {
            // This clause must stay above the std::exception one, which would otherwise catch it
            // and answer 500 for bad input.
            send_auth_error(req, res, {400, "validation_failed", "Invalid text in the request"});
        } catch (const std::exception& e) {
            // The exception text goes only to the log; the client gets a generic message.
            std::cerr << "auth: " << req.method << " " << req.path << " failed: " << e.what()
                      << "\n";
            send_auth_error(req, res,
                            {500, "unexpected_failure",
                             "Unexpected failure, please check server logs for more information"});
        }
    };
}

void Auth::install(httplib::Server& server)
{
    server.Post("/auth/v1/signup", route(&Auth::signup, true));
    server.Post("/auth/v1/token", route(&Auth::token, true));
    server.Post("/auth/v1/logout", route(&Auth::logout, true));
    server.Get("/auth/v1/user", route(&Auth::user, true));
    server.Get("/auth/v1/settings", route(&Auth::settings_route, true));
    // Browser routes: a browser sends no apikey header.
    server.Get("/auth/v1/authorize", route(&Auth::authorize, false));
    server.Get("/auth/v1/local-sign-in", route(&Auth::sign_in_page, false));
    server.Post("/auth/v1/local-sign-in", route(&Auth::sign_in_submit, false));
    server.Get("/auth/v1/health", [](const httplib::Request&, httplib::Response& res) {
        http::send_json(res, 200, {{"name", "GoTrue"}, {"description", "Velmora devstack auth"}});
    });
}

// Only the autoconfirm flag follows the settings; the other values are fixed.
void Auth::settings_route(const httplib::Request&, httplib::Response& res)
{
    http::send_json(res, 200,
                    {{"external", {{"email", true}, {"google", true}}},
                     {"disable_signup", false},
                     {"mailer_autoconfirm", s_.autoconfirm}});
}

} // namespace devstack
