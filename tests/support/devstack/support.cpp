/*
 * Gives the devstack tests their settings, HTTP calls, tokens and database connections. env()
 * loads the fixture's file once and serves the rest: the default Api takes its address and key
 * from it, and db() its connection string. Requests pass through get() or send() and come back as
 * a Reply, which turns a failed connection into status 0 instead of an exception. Missing settings
 * do throw, so a wrongly started test stops at once.
 */
#include "support.h"

#include "crypto.h"
#include "http_util.h"
#include "jwt.h"
#include "settings.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace dstest {

std::string env(const std::string& key)
{
    static std::map<std::string, std::string> values;
    static std::once_flag once;
    // Loads the file on the first call, even with several threads. If the loader throws, the flag
    // stays unset and the next call tries again.
    std::call_once(once, [] {
        const char* path = std::getenv("VELMORA_DEVSTACK_ENV");
        if (!path)
            throw std::runtime_error("VELMORA_DEVSTACK_ENV is not set (run through ctest)");
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            auto eq = line.find('=');
            // Splits at the first "=", so a value may contain more of them: "K=a=b" stores "a=b"
            // under "K".
            if (eq != std::string::npos)
                values[line.substr(0, eq)] = line.substr(eq + 1);
        }
    });
    auto it = values.find(key);
    if (it == values.end())
        throw std::runtime_error("devstack env file lacks " + key);
    return it->second;
}

json Reply::body_json() const
{
    return json::parse(body, nullptr, false);
}

std::string Reply::header(const std::string& name) const
{
    // Header names are compared without regard to case. The first match wins, and a missing header
    // gives an empty string.
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0)
            return v;
    return "";
}

std::string Reply::describe() const
{
    // Long bodies are cut to 600 bytes to keep failure messages readable.
    return "status " + std::to_string(status) + ", body: " + body.substr(0, 600);
}

Api::Api() : Api(env("VELMORA_BACKEND_URL"), env("VELMORA_ANON_KEY")) {}

Api::Api(std::string url, std::string key) : base_url(std::move(url)), anon_key(std::move(key)) {}

namespace {
// A result without a response leaves the defaults, so status 0 means that no HTTP answer came.
Reply convert(const httplib::Result& r)
{
    Reply out;
    if (r) {
        out.status = r->status;
        out.headers = r->headers;
        out.body = r->body;
    }
    return out;
}
} // namespace

Reply Api::get(const std::string& path, const httplib::Headers& h) const
{
    // A new client for each call, so no connection state passes from one request to the next.
    httplib::Client client(base_url);
    client.set_read_timeout(60, 0);
    return convert(client.Get(path.c_str(), h));
}

Reply Api::send(const std::string& method, const std::string& path, const std::string& body,
                const httplib::Headers& h, const std::string& content_type) const
{
    httplib::Client client(base_url);
    client.set_read_timeout(60, 0);
    if (method == "POST")
        return convert(client.Post(path.c_str(), h, body, content_type.c_str()));
    if (method == "PATCH")
        return convert(client.Patch(path.c_str(), h, body, content_type.c_str()));
    if (method == "DELETE")
        return convert(client.Delete(path.c_str(), h, body, content_type.c_str()));
    if (method == "OPTIONS")
        return convert(client.Options(path.c_str(), h));
    throw std::invalid_argument("unsupported method " + method);
}

httplib::Headers Api::as(const std::string& token) const
{
    return {{"apikey", anon_key}, {"Authorization", "Bearer " + token}};
}

httplib::Headers Api::auth_headers() const
{
    // Nobody is signed in yet at this point, so the anon key also serves as the bearer.
    return {{"apikey", anon_key},
            {"Authorization", "Bearer " + anon_key},
            {"X-Supabase-Api-Version", "2024-01-01"}};
}

json Api::sign_in(const std::string& email, const std::string& password) const
{
    Reply r = send("POST", "/auth/v1/token?grant_type=password",
                   json{{"email", email}, {"password", password}}.dump(), auth_headers());
    return r.status == 200 ? r.body_json() : json::object();
}

// The S256 method of PKCE: the digest itself is encoded, not its hex form.
std::string pkce_challenge(const std::string& verifier)
{
    return devstack::crypto::base64url(devstack::crypto::sha256(verifier));
}

std::string random_hex(std::size_t bytes)
{
    // A SHA-256 digest has 64 hex digits, so 6 bytes give 12 characters and more than 32 bytes
    // still give 64.
    return devstack::crypto::sha256_hex(devstack::crypto::random_bytes(32)).substr(0, bytes * 2);
}

std::string unique_email(const std::string& tag)
{
    return tag + "-" + random_hex(6) + "@test.local";
}

std::string url_encode(const std::string& s)
{
    return devstack::http::url_encode(s);
}

std::string sign_token(const json& claims, const std::string& secret)
{
    return devstack::jwt::sign_payload(claims.dump(),
                                       secret.empty() ? devstack::kDefaultJwtSecret : secret);
}

json token_claims(const std::string& jwt)
{
    // Takes the part between the first and last dot: in "h.p.s" these are at 1 and 3, which leaves
    // "p". The signature is not checked. A payload that cannot be decoded gives null, and one that
    // is not JSON a discarded value.
    const auto a = jwt.find('.'), b = jwt.rfind('.');
    auto payload = devstack::crypto::base64url_decode(jwt.substr(a + 1, b - a - 1));
    return payload ? json::parse(*payload, nullptr, false) : json();
}

std::unique_ptr<pqxx::connection> db()
{
    // Each call opens a connection of its own, which closes when the caller drops the pointer.
    return std::make_unique<pqxx::connection>(env("VELMORA_PG_URI"));
}

} // namespace dstest
