/*
 * Checks access tokens, opens sessions and rotates refresh tokens. new_session and refresh_grant
 * both store a token through store_refresh_token and build their reply with session_answer. These
 * helpers work in the caller's transaction and leave the commit to it. Each refresh token after
 * the first records the hash of the token it replaced, which is how refresh_grant recognises a
 * client that missed its last answer.
 */
#include "auth.h"
#include "crypto.h"
#include "http_util.h"
#include "jwt.h"

namespace devstack {

using nlohmann::json;

// A missing token gives 401, while a token that fails a check gives 403. A valid signature is not
// enough: the user and the session must still exist, so a logout takes effect before the token
// expires.
Auth::Caller Auth::require_user(const httplib::Request& req)
{
    auto token = http::bearer_token(req);
    if (!token)
        throw AuthError{401, "no_authorization", "This endpoint requires a Bearer token"};
    auto v = jwt::verify(*token, s_.jwt_secret, jwt::now_seconds());
    if (v.status == jwt::Status::expired)
        throw AuthError{403, "bad_jwt",
                        "invalid JWT: unable to parse or verify signature, token has invalid "
                        "claims: token is expired"};
    if (v.status != jwt::Status::ok)
        throw AuthError{403, "bad_jwt", "invalid JWT: unable to parse or verify signature"};
    const auto& c = v.claims;
    if (!c.contains("sub") || !c["sub"].is_string() || !http::is_uuid(c["sub"]))
        throw AuthError{403, "bad_jwt", "invalid claim: missing sub claim"};
    // session_id may be left empty here; the session check below turns that into
    // session_not_found.
    Caller caller{c["sub"].get<std::string>(), ""};
    if (c.contains("session_id") && c["session_id"].is_string())
        caller.session_id = c["session_id"].get<std::string>();
    auto conn = pool_.acquire();
    pqxx::read_transaction tx(*conn);
    if (tx.exec_params("select 1 from auth.users where id = $1", caller.user_id).empty())
        throw AuthError{403, "user_not_found", "User from sub claim in JWT does not exist"};
    // The tests run left to right, so an empty or malformed id never reaches the query. Matching
    // on user_id as well refuses a session that belongs to somebody else.
    if (caller.session_id.empty() || !http::is_uuid(caller.session_id) ||
        tx.exec_params("select 1 from auth.sessions where id = $1 and user_id = $2",
                       caller.session_id, caller.user_id)
            .empty())
        throw AuthError{403, "session_not_found",
                        "Session from session_id claim in JWT does not exist"};
    return caller;
}

// Returns the plain token, which the table does not hold in readable form. parent_hash is nullopt
// for the first token of a session.
std::string Auth::store_refresh_token(pqxx::work& tx, const std::string& user_id,
                                      const std::string& session_id,
                                      const std::optional<std::string>& parent_hash)
{
    const std::string token = crypto::random_token(24);
    // The token is kept in two forms: the hash serves lookups, and the sealed copy lets
    // refresh_grant hand out the same token again. Unsealing needs the same jwt_secret.
    exec_params(tx,
                "insert into auth.refresh_tokens (token_hash, token_sealed, user_id, session_id, "
                "parent_hash) values ($1, $2, $3, $4, $5)",
                {crypto::sha256_hex(token), crypto::seal(s_.jwt_secret, token), user_id, session_id,
                 parent_hash});
    return token;
}

json Auth::new_session(pqxx::work& tx, const std::string& user_id, const std::string& method)
{
    // The method is stored with the session so that refreshed tokens repeat the original one in
    // their amr claim.
    auto r = tx.exec_params(
        "insert into auth.sessions (user_id, amr_method) values ($1, $2) returning id", user_id,
        method);
    const std::string session_id = r[0][0].as<std::string>();
    tx.exec_params("update auth.users set last_sign_in_at = now(), updated_at = now() "
                   "where id = $1",
                   user_id);
    const std::string refresh = store_refresh_token(tx, user_id, session_id, std::nullopt);
    return session_answer(tx, user_id, session_id, refresh, method);
}

json Auth::session_answer(pqxx::work& tx, const std::string& user_id, const std::string& session_id,
                          const std::string& refresh_token, const std::string& method)
{
    // The timestamp is the session's creation time, so the amr claim keeps the moment of sign-in
    // across refreshes.
    auto r =
        tx.exec_params("select auth.user_json($1)::text, extract(epoch from created_at)::bigint "
                       "from auth.sessions where id = $2",
                       user_id, session_id);
    json user = json::parse(r[0][0].as<std::string>());
    // One clock reading feeds iat, exp and expires_at, so they agree: with an expiry of 3600, iat
    // 1000 gives exp 4600.
    const std::int64_t now = jwt::now_seconds();
    const std::int64_t exp = now + s_.jwt_expiry_seconds;
    // ordered_json keeps the claims in the order of insertion; plain json would sort them by key.
    nlohmann::ordered_json claims;
    claims["iss"] = issuer_;
    claims["sub"] = user_id;
    claims["aud"] = "authenticated";
    claims["exp"] = exp;
    claims["iat"] = now;
    claims["email"] = user["email"];
    claims["phone"] = "";
    claims["app_metadata"] = user["app_metadata"];
    claims["user_metadata"] = user["user_metadata"];
    claims["role"] = "authenticated";
    claims["aal"] = "aal1";
    claims["amr"] = json::array({{{"method", method}, {"timestamp", r[0][1].as<std::int64_t>()}}});
    claims["session_id"] = session_id;
    claims["is_anonymous"] = false;
    return {{"access_token", jwt::sign(claims, s_.jwt_secret)},
            {"token_type", "bearer"},
            {"expires_in", s_.jwt_expiry_seconds},
            {"expires_at", exp},
            {"refresh_token", refresh_token},
            {"user", user}};
}

void Auth::refresh_grant(const json& body, httplib::Response& res)
{
    if (!body.contains("refresh_token") || !body["refresh_token"].is_string() ||
        body["refresh_token"].get<std::string>().empty())
        throw AuthError{400, "validation_failed", "refresh_token required"};
    const std::string hash = crypto::sha256_hex(body["refresh_token"].get<std::string>());
    const AuthError not_found{400, "refresh_token_not_found",
                              "Invalid Refresh Token: Refresh Token Not Found"};
    auto conn = pool_.acquire();
    pqxx::work tx(*conn);
    // This first read serves only to find which session to lock; its result may be out of date
    // once the lock is granted.
    auto found =
        tx.exec_params("select session_id from auth.refresh_tokens where token_hash = $1", hash);
    if (found.empty())
        throw not_found;
    const std::string session_id = found[0][0].as<std::string>();
    // Serialise refreshes of one session, then read the token again under the lock.
    auto session =
        tx.exec_params("select amr_method from auth.sessions where id = $1 for update", session_id);
    if (session.empty())
        throw AuthError{400, "session_not_found",
                        "Session from session_id claim in JWT does not exist"};
    const std::string method = session[0][0].as<std::string>();
    auto t = tx.exec_params("select id, user_id, revoked, "
                            "extract(epoch from now() - updated_at) from auth.refresh_tokens "
                            "where token_hash = $1",
                            hash);
    if (t.empty())
        throw not_found;
    const std::string user_id = t[0][1].as<std::string>();
    // A revoked token has three outcomes: the active token again, a new child within the reuse
    // interval, or revocation of the whole session's tokens.
    if (t[0][2].as<bool>()) {
        auto active =
            tx.exec_params("select token_sealed, parent_hash from auth.refresh_tokens "
                           "where session_id = $1 and not revoked order by id desc limit 1",
                           session_id);
        // If A was exchanged for B and the answer got lost, the client sends A again and receives
        // B. Once B has been exchanged for C, the parent of the newest token is B, so A no longer
        // matches.
        if (!active.empty() && !active[0][1].is_null() && active[0][1].as<std::string>() == hash) {
            // The client lost the answer of its last refresh: hand out the same active token.
            auto token = crypto::unseal(s_.jwt_secret, active[0][0].as<std::string>());
            if (!token)
                throw not_found;
            json answer = session_answer(tx, user_id, session_id, *token, method);
            tx.commit();
            http::send_json(res, 200, answer);
            return;
        }
        // For a revoked token updated_at is normally the time of revocation. With an interval of
        // 10 seconds, a reuse after 4 falls through to a new child, while one after 12 revokes
        // every token of the session.
        if (t[0][3].as<double>() >= s_.refresh_reuse_seconds) {
            // Backdated, so that the reuse interval cannot revive any token of the family.
            tx.exec_params("update auth.refresh_tokens set revoked = true, "
                           "updated_at = now() - interval '1 day' where session_id = $1",
                           session_id);
            // Committed before the throw, which would otherwise roll the revocation back.
            tx.commit();
            throw AuthError{400, "refresh_token_already_used",
                            "Invalid Refresh Token: Already Used"};
        }
    } else {
        tx.exec_params(
            "update auth.refresh_tokens set revoked = true, updated_at = now() where id = $1",
            t[0][0].as<std::string>());
    }
    // The presented token's hash becomes the parent, which the lost-answer check above relies on.
    // Revocation, child and reply share one transaction, so a failure leaves the old token usable.
    const std::string child = store_refresh_token(tx, user_id, session_id, hash);
    tx.exec_params("update auth.sessions set updated_at = now() where id = $1", session_id);
    json answer = session_answer(tx, user_id, session_id, child, method);
    tx.commit();
    http::send_json(res, 200, answer);
}

} // namespace devstack
