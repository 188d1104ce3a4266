/*
 * Signs and checks compact HS256 tokens: three base64url parts joined by dots, with an HMAC over
 * the first two. Signing uses one fixed header, while checking takes the header from the token and
 * insists on the same algorithm. Claims are handed out only after the structure, signature and
 * expiry checks have passed in that order.
 */
#include "jwt.h"

#include "crypto.h"
#include "json_input.h"

#include <chrono>

namespace devstack::jwt {

namespace {
const char kHeader[] = R"({"alg":"HS256","typ":"JWT"})";
} // namespace

std::string sign_payload(const std::string& payload_json, const std::string& secret)
{
    std::string input = crypto::base64url(kHeader) + "." + crypto::base64url(payload_json);
    return input + "." + crypto::base64url(crypto::hmac_sha256(secret, input));
}

std::string sign(const nlohmann::ordered_json& claims, const std::string& secret)
{
    return sign_payload(claims.dump(), secret);
}

Verified verify(const std::string& token, const std::string& secret, std::int64_t now)
{
    Verified out;
    const auto d1 = token.find('.');
    // Exactly two dots are required; a missing first dot carries npos over to d2, so one test
    // covers both.
    const auto d2 = d1 == std::string::npos ? d1 : token.find('.', d1 + 1);
    if (d2 == std::string::npos || token.find('.', d2 + 1) != std::string::npos)
        return out;
    // The HMAC covers the encoded text as received, so re-encoding the decoded parts is not needed
    // and could not alter the result.
    const std::string input = token.substr(0, d2);
    auto header = crypto::base64url_decode(token.substr(0, d1));
    auto payload = crypto::base64url_decode(token.substr(d1 + 1, d2 - d1 - 1));
    auto sig = crypto::base64url_decode(token.substr(d2 + 1));
    if (!header || !payload || !sig)
        return out;
    auto h = parse_json_input(*header);
    if (!h.is_object() || h.value("alg", "") != "HS256")
        return out;
    // The signature is compared before the payload is parsed, so the expiry is read only from
    // claims signed with this secret.
    if (!crypto::equal_ct(*sig, crypto::hmac_sha256(secret, input))) {
        out.status = Status::bad_signature;
        return out;
    }
    auto claims = parse_json_input(*payload);
    if (!claims.is_object())
        return out;
    if (claims.contains("exp")) {
        if (!claims["exp"].is_number()) // a malformed expiry never counts as "no expiry"
            return out;
        // A token is already expired in the second its exp names: exp 100 fails at now 100 and
        // passes at 99. Without exp it does not expire.
        if (claims["exp"].get<double>() <= static_cast<double>(now)) {
            out.status = Status::expired;
            return out;
        }
    }
    out.status = Status::ok;
    out.claims = std::move(claims);
    return out;
}

std::string anon_key(const std::string& secret)
{
    return sign_payload(R"({"iss":"supabase","ref":"velmoradevstacklocal","role":"anon",)"
                        R"("iat":1735689600,"exp":2051222400})",
                        secret);
}

std::int64_t now_seconds()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace devstack::jwt
