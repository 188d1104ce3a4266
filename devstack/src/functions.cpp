/*
 * Serves HTTP functions behind a JWT check, with an AI chat as the one named endpoint.
 * function_relay wraps a handler: it sets CORS headers, verifies the bearer token, passes the
 * claims on and turns an exception into a 500. ai_chat validates the caller and the body, reads
 * the chosen assistant through read_assistant under the caller's own database role, then asks the
 * responder. The named route must be registered before the catch-all, because httplib takes the
 * first pattern that matches.
 */
#include "functions.h"

#include "http_util.h"
#include "json_input.h"
#include "jwt.h"

#include <iostream>

namespace devstack {

using nlohmann::json;

namespace {
void cors(httplib::Response& res)
{
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_header("Access-Control-Allow-Headers",
                   "authorization, x-client-info, apikey, content-type");
    res.set_header("Access-Control-Allow-Methods", "POST, OPTIONS");
}

std::string text_or_empty(const pqxx::field& f)
{
    return f.is_null() ? "" : f.as<std::string>();
}
} // namespace

httplib::Server::Handler function_relay(const std::string& jwt_secret, FunctionHandler handler)
{
    return [jwt_secret, handler](const httplib::Request& req, httplib::Response& res) {
        // Set before the token check so that a browser can read the 401 answers too.
        cors(res);
        auto token = http::bearer_token(req);
        if (!token) {
            http::send_json(res, 401, {{"code", 401}, {"message", "Missing authorization header"}});
            return;
        }
        auto v = jwt::verify(*token, jwt_secret, jwt::now_seconds());
        if (v.status != jwt::Status::ok) {
            http::send_json(res, 401, {{"code", 401}, {"message", "Invalid JWT"}});
            return;
        }
        try {
            handler(req, res, v.claims);
        } catch (const std::exception& e) {
            std::cerr << "function " << req.path << " crashed: " << e.what() << "\n";
            // Drops whatever the handler had set before it threw, CORS included, so those are
            // added again. set_header appends, so without the clear they would appear twice.
            res.headers.clear();
            cors(res);
            res.set_header("x-relay-error", "true");
            http::send_json(res, 500,
                            {{"code", "WORKER_ERROR"},
                             {"message", "Function exited due to an error (please check logs)"}});
        }
    };
}

void install_cors_and_fallback(httplib::Server& server)
{
    // Preflight requests carry no token, so they are answered here without going through the
    // relay.
    server.Options(R"(/functions/v1/.*)", [](const httplib::Request&, httplib::Response& res) {
        cors(res);
        res.status = 200;
        res.set_content("ok", "text/plain");
    });
    server.Post(R"(/functions/v1/.*)", [](const httplib::Request&, httplib::Response& res) {
        cors(res);
        http::send_json(res, 404,
                        {{"code", "NOT_FOUND"}, {"message", "Requested function was not found"}});
    });
}

// Keeps references only, and the route added by install captures this, so the three arguments and
// this object must outlive the server's use of them.
Functions::Functions(const Settings& settings, DbPool& pool, const Responder& responder)
    : s_(settings), pool_(pool), responder_(responder)
{}

void Functions::install(httplib::Server& server)
{
    server.Post(
        "/functions/v1/ai-chat",
        function_relay(s_.jwt_secret, [this](const httplib::Request& req, httplib::Response& res,
                                             const json& claims) { ai_chat(req, res, claims); }));
    install_cors_and_fallback(server);
}

std::optional<Persona> Functions::read_assistant(const json& claims, const std::string& id)
{
    // Read as the caller, so row-level security decides which assistants they may talk to.
    auto conn = pool_.acquire();
    pqxx::work tx(*conn);
    // The third argument true limits both settings to this transaction. After the commit the
    // pooled connection is back to its own role, and the next lease doesn't inherit this caller's
    // claims.
    exec_params(tx,
                "select set_config('role', 'authenticated', true), "
                "set_config('request.jwt.claims', $1, true)",
                {claims.dump()});
    auto r = tx.exec_params("select name, role, personality, purpose, category, context "
                            "from public.assistants where id = $1",
                            id);
    tx.commit();
    if (r.empty())
        return std::nullopt;
    return Persona{text_or_empty(r[0][0]), text_or_empty(r[0][1]), text_or_empty(r[0][2]),
                   text_or_empty(r[0][3]), text_or_empty(r[0][4]), text_or_empty(r[0][5])};
}

void Functions::ai_chat(const httplib::Request& req, httplib::Response& res, const json& claims)
{
    // A valid token alone isn't enough: one without the authenticated role or a UUID sub gets 401
    // here. The order matters, since sub is read only once it is known to be present and a string.
    const bool user = claims.value("role", "") == "authenticated" && claims.contains("sub") &&
                      claims["sub"].is_string() && http::is_uuid(claims["sub"]);
    if (!user) {
        http::send_json(res, 401, {{"error", "Please sign in to talk to your AI assistant."}});
        return;
    }
    auto body = parse_json_input(req.body);
    if (!body.is_object()) {
        http::send_json(res, 400, {{"error", "The request must be a JSON object with a message."}});
        return;
    }
    const bool has_text =
        body.contains("message") && body["message"].is_string() &&
        body["message"].get<std::string>().find_first_not_of(" \t\r\n") != std::string::npos;
    if (!has_text) {
        http::send_json(res, 400, {{"error", "Please write a message first."}});
        return;
    }
    std::optional<Persona> persona;
    if (body.contains("assistantId") && !body["assistantId"].is_null()) {
        const json& id = body["assistantId"];
        // Malformed ids skip the query, and a row hidden by row-level security looks like a
        // missing one, so all three cases share one 404. A missing or null assistantId means a
        // chat without a persona.
        if (id.is_string() && http::is_uuid(id))
            persona = read_assistant(claims, id.get<std::string>());
        if (!persona) {
            http::send_json(res, 404, {{"error", "That assistant is not available to you."}});
            return;
        }
    }
    // read_assistant has already returned its lease, so it holds no pooled connection during the
    // chat call.
    AiAnswer answer = responder_.chat(persona, body["message"].get<std::string>());
    if (answer.ok)
        http::send_json(res, 200, {{"reply", answer.text}});
    else
        http::send_json(res, 502, {{"error", answer.text}});
}

} // namespace devstack
