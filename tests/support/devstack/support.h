#pragma once

// Shared pieces of the devstack tests: the fixture's settings, a small HTTP client, tokens.
#include <QtTest>
#include <httplib.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <string>

namespace dstest {

using nlohmann::json;

// KEY=VALUE lines of the file named by VELMORA_DEVSTACK_ENV (written by the CTest fixture).
std::string env(const std::string& key);

struct Reply
{
    int status = 0; // 0: no answer
    httplib::Headers headers;
    std::string body;
    json body_json() const; // discarded value when the body is not JSON
    std::string header(const std::string& name) const;
    std::string describe() const; // for failure messages
};

class Api
{
public:
    Api(); // the fixture's devstack
    Api(std::string base_url, std::string anon_key);

    Reply get(const std::string& path, const httplib::Headers& h = {}) const;
    Reply send(const std::string& method, const std::string& path, const std::string& body,
               const httplib::Headers& h = {},
               const std::string& content_type = "application/json") const;

    // apikey plus a bearer: the user's access token, or the anon key itself.
    httplib::Headers as(const std::string& access_token) const;
    httplib::Headers as_anon() const { return as(anon_key); }
    // Auth API headers as the client sends them.
    httplib::Headers auth_headers() const;

    json sign_in(const std::string& email, const std::string& password) const; // {} on failure

    std::string base_url;
    std::string anon_key;
};

std::string pkce_challenge(const std::string& verifier);
std::string random_hex(std::size_t bytes);
std::string unique_email(const std::string& tag);
std::string url_encode(const std::string& s);

// HS256 token signed with the devstack's dev-default secret (the fixture uses it).
std::string sign_token(const json& claims, const std::string& secret = "");
json token_claims(const std::string& jwt);

std::unique_ptr<pqxx::connection> db();

} // namespace dstest

#define EXPECT_STATUS(reply, expected)                                                             \
    QVERIFY2((reply).status == (expected), (reply).describe().c_str())
