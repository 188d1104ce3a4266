#pragma once

#include "db.h"
#include "settings.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace devstack {

// An Auth API refusal; handlers throw it and the route wrapper renders it.
struct AuthError
{
    int status;
    std::string code;
    std::string message;
    nlohmann::json extra = nlohmann::json::object();
};

// Renders the body by the request's X-Supabase-Api-Version (see send_auth_error in auth.cpp).
void send_auth_error(const httplib::Request& req, httplib::Response& res, const AuthError& e);

// The gateway's key check shared by the Auth and REST routes; false when it answered 401.
bool check_apikey(const Settings& s, const httplib::Request& req, httplib::Response& res);

class Auth
{
public:
    Auth(const Settings& settings, DbPool& pool);
    void install(httplib::Server& server);

private:
    using Handler = void (Auth::*)(const httplib::Request&, httplib::Response&);
    httplib::Server::Handler route(Handler h, bool needs_apikey);

    // auth_api.cpp
    void signup(const httplib::Request& req, httplib::Response& res);
    void token(const httplib::Request& req, httplib::Response& res);
    void logout(const httplib::Request& req, httplib::Response& res);
    void user(const httplib::Request& req, httplib::Response& res);
    void settings_route(const httplib::Request& req, httplib::Response& res);
    void password_grant(const nlohmann::json& body, httplib::Response& res);
    void pkce_grant(const nlohmann::json& body, httplib::Response& res);

    // auth_session.cpp
    struct Caller
    {
        std::string user_id;
        std::string session_id;
    };
    Caller require_user(const httplib::Request& req);
    void refresh_grant(const nlohmann::json& body, httplib::Response& res);
    nlohmann::json new_session(pqxx::work& tx, const std::string& user_id,
                               const std::string& method);
    nlohmann::json session_answer(pqxx::work& tx, const std::string& user_id,
                                  const std::string& session_id, const std::string& refresh_token,
                                  const std::string& method);
    std::string store_refresh_token(pqxx::work& tx, const std::string& user_id,
                                    const std::string& session_id,
                                    const std::optional<std::string>& parent_hash);

    // auth_browser.cpp
    void authorize(const httplib::Request& req, httplib::Response& res);
    void sign_in_page(const httplib::Request& req, httplib::Response& res);
    void sign_in_submit(const httplib::Request& req, httplib::Response& res);
    std::string find_or_create_oauth_user(pqxx::work& tx, const std::string& email);
    std::string allowed_redirect(const std::string& requested) const;

    const Settings& s_;
    DbPool& pool_;
    std::string issuer_;
};

// The site's page that hands a finished browser sign-in to the desktop app.
void install_site_pages(httplib::Server& server, const Settings& settings);

nlohmann::json parse_json_object(const std::string& body); // throws AuthError bad_json
bool valid_email(const std::string& email);

} // namespace devstack
