#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace devstack::jwt {

enum class Status { ok, malformed, bad_signature, expired };

struct Verified
{
    Status status = Status::malformed;
    nlohmann::json claims;
};

// Signs the payload text as-is, so callers control member order (the anon key must be stable).
std::string sign_payload(const std::string& payload_json, const std::string& secret);
std::string sign(const nlohmann::ordered_json& claims, const std::string& secret);
Verified verify(const std::string& token, const std::string& secret, std::int64_t now);

// The public key of the anonymous role: fixed claims, so it depends on the secret alone.
std::string anon_key(const std::string& secret);

std::int64_t now_seconds();

} // namespace devstack::jwt
