/*
 * Answers the JSON requests for sign-up, sign-in, sign-out and the current user against the auth
 * schema in Postgres. The token handler dispatches on grant_type, and whichever path issues a
 * session does so through new_session or the refresh code, inside the handler's own transaction.
 * Handlers commit first and send the response afterwards, so a client is not told about rows that
 * failed to commit. Bad input leaves as a thrown AuthError, and a throw before commit rolls the
 * transaction back. A PKCE sign-in spans several requests that share a row in auth.flow_state: the
 * challenge is stored first and pkce_grant consumes it later.
 */
#include "auth.h"
#include "crypto.h"
#include "http_util.h"
#include "jwt.h"

namespace devstack {

using nlohmann::json;

namespace {

// Absent and null members both come back as an empty string, so callers need only test empty().
// The contains() check must come first, because operator[] on a const json object has no defined
// result for a missing key.
std::string string_member(const json& body, const char* name)
{
    if (!body.contains(name) || body[name].is_null())
        return "";
    if (!body[name].is_string())
        throw AuthError{400, "validation_failed", std::string(name) + " must be a string"};
    std::string value = body[name].get<std::string>();
    if (value.find('\0') != std::string::npos) // would be cut short on its way to Postgres
        throw AuthError{400, "validation_failed", std::string(name) + " must not contain NUL"};
    return value;
}

// size() counts bytes, the unit of bcrypt's 72-byte input limit, so 40 two-byte UTF-8 characters
// (80 bytes) are refused.
void check_password(const std::string& password)
{
    if (password.empty())
        throw AuthError{400, "validation_failed", "Signup requires a valid password"};
    if (password.size() > 72)
        throw AuthError{400, "validation_failed", "Password cannot be longer than 72 characters"};
    // Five bytes fail and six pass. The fourth member adds a weak_password object whose reasons
    // array lets a client tell the cause without parsing the message.
    if (password.size() < 6)
        throw AuthError{422,
                        "weak_password",
                        "Password should be at least 6 characters.",
                        {{"weak_password", {{"reasons", json::array({"length"})}}}}};
}

// Both PKCE fields or neither; the method is s256 or plain in any case.
std::optional<std::pair<std::string, std::string>> pkce_pair(const json& body)
{
    const std::string challenge = string_member(body, "code_challenge");
    // Lower-casing lets "S256" through and fixes the stored form, which pkce_grant later compares
    // with "s256" exactly.
    const std::string method = http::lower(string_member(body, "code_challenge_method"));
    if (challenge.empty() && method.empty())
        return std::nullopt;
    if (challenge.empty() || method.empty())
        throw AuthError{400, "validation_failed",
                        "PKCE flow requires code_challenge_method and code_challenge"};
    if (method != "s256" && method != "plain")
        throw AuthError{400, "validation_failed", "Code challenge method not supported"};
    // Both ends are allowed. The lower bound equals the length of an unpadded base64url SHA-256
    // digest: 32 bytes give 43 characters.
    if (challenge.size() < 43 || challenge.size() > 128)
        throw AuthError{400, "validation_failed", "Invalid code_challenge length"};
    return std::make_pair(challenge, method);
}

} // namespace

void Auth::signup(const httplib::Request& req, httplib::Response& res)
{
    json body = parse_json_object(req.body);
    const std::string email = http::lower(string_member(body, "email"));
    const std::string password = string_member(body, "password");
    if (email.empty())
        throw AuthError{400, "validation_failed", "To signup, please provide your email"};
    check_password(password);
    if (!valid_email(email))
        throw AuthError{400, "validation_failed",
                        "Unable to validate email address: invalid format"};
    // A missing or null data member becomes an empty object, so the insert below always has a JSON
    // object to store.
    json data = body.contains("data") && !body["data"].is_null() ? body["data"] : json::object();
    if (!data.is_object() || data.dump().find("\\u0000") != std::string::npos)
        throw AuthError{400, "validation_failed", "data must be an object of text without NUL"};
    // Checked before a connection is taken, so a malformed pair is refused without touching the
    // database.
    auto pkce = pkce_pair(body);

    auto conn = pool_.acquire();
    pqxx::work tx(*conn);
    // Serialises sign-ups for one address: a second request waits here and then sees the row the
    // first one inserted. The lock ends with the transaction, on commit or rollback. Two addresses
    // with the same hash merely wait for each other.
    tx.exec_params("select pg_advisory_xact_lock(hashtext($1))", email);
    auto existing = tx.exec_params(
        "select id, email_confirmed_at is not null from auth.users where lower(email) = $1", email);
    if (!existing.empty()) {
        if (s_.autoconfirm)
            throw AuthError{422, "user_already_exists", "User already registered"};
        if (existing[0][1].as<bool>()) {
            // Same answer as for a new address, so sign-up does not reveal who has an account.
            const std::string now = tx.exec("select to_json(now())::text")[0][0].as<std::string>();
            // Nothing is stored for this reply; the id is freshly generated. to_json has already
            // quoted the timestamps, so json::parse turns them into plain strings instead of
            // quoting them twice.
            json fake = {{"id", tx.exec("select gen_random_uuid()")[0][0].as<std::string>()},
                         {"aud", "authenticated"},
                         {"role", "authenticated"},
                         {"email", email},
                         {"phone", ""},
                         {"confirmation_sent_at", json::parse(now)},
                         {"app_metadata", {{"provider", "email"}, {"providers", {"email"}}}},
                         {"user_metadata", data},
                         {"identities", json::array()},
                         {"created_at", json::parse(now)},
                         {"updated_at", json::parse(now)},
                         {"is_anonymous", false}};
            tx.commit();
            http::send_json(res, 200, fake);
            return;
        }
        const std::string id = existing[0][0].as<std::string>();
        // The address exists but is unconfirmed. Only the time of sending is renewed; the password
        // and data of this request are not written.
        tx.exec_params("update auth.users set confirmation_sent_at = now() where id = $1", id);
        json user = json::parse(
            tx.exec_params("select auth.user_json($1)::text", id)[0][0].as<std::string>());
        tx.commit();
        http::send_json(res, 200, user);
        return;
    }
    // Parameter $3 drives both case expressions, so exactly one of email_confirmed_at and
    // confirmation_sent_at is set. The salt and cost end up inside the crypt() result, which is
    // why password_grant can pass the stored hash back as the salt.
    auto r = tx.exec_params(
        "insert into auth.users (email, encrypted_password, email_confirmed_at, "
        "confirmation_sent_at, raw_app_meta_data, raw_user_meta_data) "
        "values ($1, crypt($2, gen_salt('bf', 10)), case when $3 then now() end, "
        "case when $3 then null else now() end, "
        "'{\"provider\": \"email\", \"providers\": [\"email\"]}', $4::jsonb) returning id",
        email, password, s_.autoconfirm, data.dump());
    const std::string id = r[0][0].as<std::string>();
    // For the email provider the user's own id doubles as provider_id and as the sub of the
    // identity data.
    tx.exec_params(
        "insert into auth.identities (user_id, provider, provider_id, identity_data, "
        "email) values ($1::uuid, 'email', $1::text, jsonb_build_object('sub', $1::text, "
        "'email', $2::text, 'email_verified', false, 'phone_verified', false), $2::text)",
        id, email);
    // User, identity and session share one transaction, so a failure in new_session leaves no
    // half-made account behind.
    if (s_.autoconfirm) {
        json answer = new_session(tx, id, "password");
        tx.commit();
        http::send_json(res, 200, answer);
        return;
    }
    // Here user_id is known at once, whereas authorize leaves it null until an account has been
    // chosen.
    if (pkce) // kept for the confirmation link's code exchange
        tx.exec_params("insert into auth.flow_state (code_challenge, code_challenge_method, "
                       "provider_type, user_id, authentication_method) "
                       "values ($1, $2, 'email', $3, 'email/signup')",
                       pkce->first, pkce->second, id);
    json user =
        json::parse(tx.exec_params("select auth.user_json($1)::text", id)[0][0].as<std::string>());
    tx.commit();
    http::send_json(res, 200, user);
}

void Auth::token(const httplib::Request& req, httplib::Response& res)
{
    const std::string grant = req.get_param_value("grant_type");
    // Tested before the body is parsed, and answered in the OAuth error shape instead of through
    // AuthError. It also guarantees that the last branch below can only mean pkce.
    if (grant != "password" && grant != "refresh_token" && grant != "pkce") {
        http::send_json(
            res, 400,
            {{"error", "unsupported_grant_type"}, {"error_description", "unsupported_grant_type"}});
        return;
    }
    json body = parse_json_object(req.body);
    if (grant == "password")
        password_grant(body, res);
    else if (grant == "refresh_token")
        refresh_grant(body, res);
    else
        pkce_grant(body, res);
}

void Auth::password_grant(const json& body, httplib::Response& res)
{
    const std::string email = http::lower(string_member(body, "email"));
    const std::string password = string_member(body, "password");
    if (email.empty())
        throw AuthError{400, "validation_failed", "missing email or phone"};
    if (password.empty())
        throw AuthError{400, "validation_failed", "missing password"};
    auto conn = pool_.acquire();
    pqxx::work tx(*conn);
    // crypt() hashes the given password with the salt and cost held in the stored hash, so
    // equality means a match. For an account without a password the "is not null" test makes the
    // whole expression false instead of null, which as<bool>() could not convert.
    auto r = tx.exec_params("select id, encrypted_password is not null and encrypted_password = "
                            "crypt($2, encrypted_password), email_confirmed_at is not null "
                            "from auth.users where lower(email) = $1",
                            email, password);
    if (r.empty()) {
        // Spend the same hashing time as for a known address.
        tx.exec_params("select crypt($1, gen_salt('bf', 10))", password);
        throw AuthError{400, "invalid_credentials", "Invalid login credentials"};
    }
    if (!r[0][1].as<bool>())
        throw AuthError{400, "invalid_credentials", "Invalid login credentials"};
    // Comes after the password check, so the unconfirmed state is told only to a caller who knows
    // the password.
    if (!r[0][2].as<bool>())
        throw AuthError{400, "email_not_confirmed", "Email not confirmed"};
    json answer = new_session(tx, r[0][0].as<std::string>(), "password");
    tx.commit();
    http::send_json(res, 200, answer);
}

void Auth::pkce_grant(const json& body, httplib::Response& res)
{
    const std::string code = string_member(body, "auth_code");
    const std::string verifier = string_member(body, "code_verifier");
    if (code.empty() || verifier.empty())
        throw AuthError{400, "validation_failed",
                        "invalid request: both auth code and code verifier should be non-empty"};
    auto conn = pool_.acquire();
    pqxx::work tx(*conn);
    // The code is looked up by its hash, the form sign_in_submit stores. "for update" makes a
    // second exchange of the same code wait; once the first has deleted the row, the second finds
    // nothing and gets the 404.
    auto r = tx.exec_params("select id, code_challenge, code_challenge_method, user_id, "
                            "extract(epoch from now() - created_at), provider_type "
                            "from auth.flow_state where auth_code_hash = $1 for update",
                            crypto::sha256_hex(code));
    if (r.empty() || r[0][3].is_null())
        throw AuthError{404, "flow_state_not_found",
                        "invalid flow state, no valid flow state found"};
    const std::string flow_id = r[0][0].as<std::string>();
    // The age counts from the start of the flow, not from the issue of the code. The delete is
    // committed before the throw, which would otherwise undo it.
    if (r[0][4].as<double>() > s_.flow_state_seconds) {
        tx.exec_params("delete from auth.flow_state where id = $1", flow_id);
        tx.commit();
        throw AuthError{422, "flow_state_expired", "Flow state has expired"};
    }
    const std::string challenge = r[0][1].as<std::string>();
    // With s256 the stored challenge is the base64url SHA-256 of the verifier, so the verifier is
    // transformed the same way; with plain the two are compared as they are.
    const std::string expected = r[0][2].as<std::string>() == "s256"
                                     ? crypto::base64url(crypto::sha256(verifier))
                                     : verifier;
    if (!crypto::equal_ct(expected, challenge))
        throw AuthError{400, "bad_code_verifier",
                        "code challenge does not match previously saved code verifier"};
    const std::string user_id = r[0][3].as<std::string>();
    // This value is kept with the session and shows up as the method in the amr claim.
    const std::string method = r[0][5].as<std::string>() == "email" ? "otp" : "oauth";
    // Deleting the row makes the code single-use. It shares the transaction with new_session, so
    // if that fails the code is still there.
    tx.exec_params("delete from auth.flow_state where id = $1", flow_id);
    json answer = new_session(tx, user_id, method);
    tx.commit();
    http::send_json(res, 200, answer);
}

void Auth::logout(const httplib::Request& req, httplib::Response& res)
{
    // A missing scope means global, but a scope that is present and empty fails the check below.
    const std::string scope = req.has_param("scope") ? req.get_param_value("scope") : "global";
    if (scope != "global" && scope != "local" && scope != "others")
        throw AuthError{400, "validation_failed", "Unsupported logout scope \"" + scope + "\""};
    // Called before a connection is taken here, because require_user acquires one itself; the
    // other order would hold two from the pool at once.
    Caller caller = require_user(req);
    auto conn = pool_.acquire();
    pqxx::work tx(*conn);
    // Removing a session row ends its access tokens for require_user and its refresh tokens for
    // refresh_grant, since both look that row up.
    if (scope == "global")
        tx.exec_params("delete from auth.sessions where user_id = $1", caller.user_id);
    else if (scope == "local")
        tx.exec_params("delete from auth.sessions where id = $1", caller.session_id);
    else
        tx.exec_params("delete from auth.sessions where user_id = $1 and id <> $2", caller.user_id,
                       caller.session_id);
    tx.commit();
    res.status = 204;
}

void Auth::user(const httplib::Request& req, httplib::Response& res)
{
    Caller caller = require_user(req);
    auto conn = pool_.acquire();
    pqxx::read_transaction tx(*conn);
    auto r = tx.exec_params("select auth.user_json($1)::text", caller.user_id);
    http::send_json(res, 200, json::parse(r[0][0].as<std::string>()));
}

} // namespace devstack
