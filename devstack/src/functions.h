#pragma once

#include "db.h"
#include "responder.h"
#include "settings.h"

#include <functional>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace devstack {

using FunctionHandler =
    std::function<void(const httplib::Request&, httplib::Response&, const nlohmann::json& claims)>;

// The functions gateway: checks the JWT, adds CORS headers, and turns a handler that throws
// into a relay failure (x-relay-error: true) as the hosted relay does for a crashed worker.
httplib::Server::Handler function_relay(const std::string& jwt_secret, FunctionHandler handler);
void install_cors_and_fallback(httplib::Server& server);

class Functions
{
public:
    Functions(const Settings& settings, DbPool& pool, const Responder& responder);
    void install(httplib::Server& server);

private:
    void ai_chat(const httplib::Request& req, httplib::Response& res, const nlohmann::json& claims);
    std::optional<Persona> read_assistant(const nlohmann::json& claims, const std::string& id);

    const Settings& s_;
    DbPool& pool_;
    const Responder& responder_;
};

} // namespace devstack
