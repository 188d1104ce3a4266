// The browser half of Google sign-in: /authorize, a local page standing in for Google's account
// chooser, and the site's redirect page that hands the result to the desktop app.
#include "auth.h"
#include "crypto.h"
#include "http_util.h"

namespace devstack {

using http::html_escape;
using nlohmann::json;

namespace {

// Opens the main element that page() closes. The styles contain bare percent signs, so the text
// must not be used as a printf format.
const char kPageHead[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>%TITLE%</title>"
    "<style>body{font-family:system-ui,sans-serif;background:#f5f3ff;color:#1f1b2e;"
    "display:flex;justify-content:center;padding-top:8vh}main{background:#fff;border-radius:14px;"
    "padding:28px 32px;width:380px;box-shadow:0 8px 30px rgba(60,40,120,.12)}"
    "button{font:inherit;padding:8px 14px;border-radius:8px;border:1px solid #c9c2e8;"
    "background:#fff;cursor:pointer;margin:4px 4px 4px 0}button.primary{background:#6d4aff;"
    "color:#fff;border-color:#6d4aff}input{font:inherit;width:100%;box-sizing:border-box;"
    "padding:8px;border-radius:8px;border:1px solid #c9c2e8;margin:6px 0 10px}"
    ".error{color:#b42318}.muted{color:#6b6685;font-size:.9em}</style></head><body><main>";

// Only the title is escaped here. The body is inserted as raw HTML, so callers must run
// html_escape over every value they did not write themselves.
std::string page(const std::string& title, const std::string& body)
{
    std::string head = kPageHead;
    // 7 is the length of the marker %TITLE%, which must stay in kPageHead: without it find()
    // returns npos and replace() throws.
    head.replace(head.find("%TITLE%"), 7, html_escape(title));
    return head + body + "</main></body></html>";
}

// Anything that is not a UUID becomes an empty string, which both sign-in handlers treat like an
// expired flow instead of querying with it.
std::string flow_param(const httplib::Request& req)
{
    std::string flow = req.get_param_value("flow");
    return http::is_uuid(flow) ? flow : "";
}

} // namespace

// A target that matches no entry is not an error: the browser is sent to site_url instead.
std::string Auth::allowed_redirect(const std::string& requested) const
{
    for (const auto& allowed : s_.redirect_allow) {
        // rfind with position 0 can match only at the start, so this is a prefix test. It also
        // makes the index below valid: once the prefix matches and the sizes differ, requested is
        // the longer of the two.
        if (requested.rfind(allowed, 0) != 0)
            continue;
        // The allowed entry must end at a boundary: "…/cb" allows "…/cb?x" but not "…/cb2".
        if (requested.size() == allowed.size() || allowed.back() == '/' ||
            std::string("?#/").find(requested[allowed.size()]) != std::string::npos)
            return requested;
    }
    return s_.site_url;
}

// Opens a flow and sends the browser to the local account page. The checks mirror pkce_pair but
// read query parameters, and here the challenge is mandatory.
void Auth::authorize(const httplib::Request& req, httplib::Response& res)
{
    const std::string provider = req.get_param_value("provider");
    if (provider != "google")
        throw AuthError{400, "validation_failed",
                        "Unsupported provider: provider is not enabled or missing"};
    const std::string challenge = req.get_param_value("code_challenge");
    const std::string method = http::lower(req.get_param_value("code_challenge_method"));
    // Comparing the two empty() results is true when exactly one value is missing, so the next
    // test on the challenge alone covers the case where both are.
    if (challenge.empty() != method.empty())
        throw AuthError{400, "validation_failed",
                        "PKCE flow requires code_challenge_method and code_challenge"};
    if (challenge.empty())
        throw AuthError{400, "validation_failed",
                        "This server supports the PKCE flow only: code_challenge is required"};
    if (method != "s256" && method != "plain")
        throw AuthError{400, "validation_failed", "Code challenge method not supported"};
    if (challenge.size() < 43 || challenge.size() > 128)
        throw AuthError{400, "validation_failed", "Invalid code_challenge length"};
    // Resolved once and stored with the flow. Later steps take the target from the row, so the
    // browser cannot change it along the way.
    const std::string redirect_to = allowed_redirect(req.get_param_value("redirect_to"));
    auto conn = pool_.acquire();
    pqxx::work tx(*conn);
    // user_id and the code hash stay unset until sign_in_submit fills them in; a null user_id
    // marks a flow that is still open.
    auto r = tx.exec_params("insert into auth.flow_state (code_challenge, code_challenge_method, "
                            "provider_type, redirect_to, authentication_method) "
                            "values ($1, $2, 'google', $3, 'oauth') returning id",
                            challenge, method, redirect_to);
    // Must precede the redirect, because the browser's next request reads the row in another
    // transaction.
    tx.commit();
    http::redirect(res, "http://127.0.0.1:" + std::to_string(s_.port) +
                            "/auth/v1/local-sign-in?flow=" + r[0][0].as<std::string>());
}

void Auth::sign_in_page(const httplib::Request& req, httplib::Response& res)
{
    const std::string flow = flow_param(req);
    auto conn = pool_.acquire();
    pqxx::read_transaction tx(*conn);
    // An empty flow short-circuits the query. The row must be open, belong to google and be
    // younger than flow_state_seconds. sign_in_submit repeats these conditions, as the page may
    // sit in a browser for any length of time.
    if (flow.empty() ||
        tx.exec_params("select 1 from auth.flow_state where id = $1 and user_id is null and "
                       "provider_type = 'google' and created_at > now() - $2 * interval '1 second'",
                       flow, s_.flow_state_seconds)
            .empty()) {
        http::send_html(res, 400,
                        page("Sign-in expired",
                             "<h2>This sign-in has expired</h2><p>Start again from the app.</p>"));
        return;
    }
    // The flow travels in the query of the POST target, so the form fields carry nothing but the
    // address and the pressed button.
    const std::string action = "/auth/v1/local-sign-in?flow=" + flow;
    std::string body = "<h2>Choose an account</h2><p class=\"muted\">Local stand-in for Google "
                       "sign-in (Velmora devstack).</p>";
    // Each known account gets its own form with a hidden address, so one click both picks the
    // account and allows the sign-in.
    for (const auto& email : {s_.demo_email, s_.second_email})
        body += "<form method=\"post\" action=\"" + html_escape(action) +
                "\"><input type=\"hidden\" name=\"email\" value=\"" + html_escape(email) +
                "\"><button class=\"primary\" name=\"action\" value=\"allow\">Continue as " +
                html_escape(email) + "</button></form>";
    // Both buttons are named action, and a browser sends only the one pressed. Allow comes first,
    // so the Enter key triggers it. formnovalidate lets Cancel through even when a half-typed
    // address would fail the browser's own check.
    body += "<form method=\"post\" action=\"" + html_escape(action) +
            "\"><label>Or use another e-mail<input name=\"email\" type=\"email\" "
            "autocomplete=\"email\"></label><button class=\"primary\" name=\"action\" "
            "value=\"allow\">Allow</button><button name=\"action\" value=\"cancel\" "
            "formnovalidate>Cancel</button></form>";
    // sign_in_submit passes its complaint back through this parameter. It arrives in the URL, so
    // it is escaped like any other outside text.
    if (req.has_param("message"))
        body += "<p class=\"error\">" + html_escape(req.get_param_value("message")) + "</p>";
    http::send_html(res, 200, page("Sign in – Velmora devstack", body));
}

// Works inside the caller's transaction and leaves the commit to it. The address must already be
// in lower case, because the query lowers only the stored side.
std::string Auth::find_or_create_oauth_user(pqxx::work& tx, const std::string& email)
{
    // Derived from the address alone, so the same address gives the same subject each time and
    // meets the conflict clause below. The result has 27 characters: 6 for the prefix and 21 hex
    // digits.
    const std::string subject = "local-" + crypto::sha256_hex(email).substr(0, 21);
    auto r = tx.exec_params("select id from auth.users where lower(email) = $1", email);
    std::string id;
    if (r.empty()) {
        id = tx.exec_params("insert into auth.users (email, email_confirmed_at, "
                            "raw_app_meta_data) values ($1, now(), '{\"provider\": \"google\", "
                            "\"providers\": [\"google\"]}') returning id",
                            email)[0][0]
                 .as<std::string>();
    } else {
        // An existing account keeps its id and gains google as a provider. The distinct aggregate
        // turns [email] into [email, google] and leaves a list that already holds google without a
        // duplicate.
        id = r[0][0].as<std::string>();
        // Google has verified the address, so a pending confirmation is settled too.
        tx.exec_params("update auth.users set email_confirmed_at = coalesce(email_confirmed_at, "
                       "now()), raw_app_meta_data = jsonb_set(raw_app_meta_data, '{providers}', "
                       "(select coalesce(jsonb_agg(distinct p), '[]') from jsonb_array_elements("
                       "coalesce(raw_app_meta_data -> 'providers', '[]') || '[\"google\"]') p)), "
                       "updated_at = now() where id = $1",
                       id);
    }
    // The first Google sign-in inserts the identity; later ones hit the (provider, provider_id)
    // conflict and only renew last_sign_in_at.
    tx.exec_params(
        "insert into auth.identities (user_id, provider, provider_id, identity_data, email, "
        "last_sign_in_at) values ($1, 'google', $2, jsonb_build_object('sub', $2::text, "
        "'email', $3::text, 'email_verified', true, 'provider_id', $2::text), $3, now()) "
        "on conflict (provider, provider_id) do update set last_sign_in_at = now()",
        id, subject, email);
    return id;
}

// Handles the posted choice: it locks the open flow, then either cancels it, sends the user back
// with a message, or binds an account to it and issues the code that pkce_grant exchanges.
void Auth::sign_in_submit(const httplib::Request& req, httplib::Response& res)
{
    const std::string flow = flow_param(req);
    auto form = http::parse_form(req.body);
    for (const auto& [name, value] : form) {
        // NUL would cut the address short on its way to the database: another account.
        if (!http::is_clean_text(name) || !http::is_clean_text(value)) {
            http::send_html(res, 400,
                            page("Sign-in refused",
                                 "<h2>The form contained characters that cannot be used</h2>"
                                 "<p>Go back and check the e-mail address.</p>"));
            return;
        }
    }
    // A missing field reads as an empty string, so it falls into the same message branch as an
    // invalid one.
    auto field = [&form](const char* name) {
        auto it = form.find(name);
        return it == form.end() ? std::string() : it->second;
    };
    const std::string action = field("action");
    std::string email = field("email");
    // The cast matters: bytes above 127 are negative where char is signed, and std::isspace is
    // undefined for negative values other than EOF.
    while (!email.empty() && std::isspace(static_cast<unsigned char>(email.back())))
        email.pop_back();
    while (!email.empty() && std::isspace(static_cast<unsigned char>(email.front())))
        email.erase(email.begin());
    // Lower case is needed both for the lookup and for the subject hash in
    // find_or_create_oauth_user; otherwise two spellings would give two subjects.
    email = http::lower(email);

    auto conn = pool_.acquire();
    pqxx::work tx(*conn);
    // The row lock settles double submission: the second request waits, then no longer matches
    // because user_id is set or the row is gone, and gets the expired page.
    auto r = flow.empty() ? pqxx::result()
                          : tx.exec_params("select redirect_to from auth.flow_state where id = $1 "
                                           "and user_id is null and provider_type = 'google' and "
                                           "created_at > now() - $2 * interval '1 second' "
                                           "for update",
                                           flow, s_.flow_state_seconds);
    if (r.empty()) {
        http::send_html(res, 400,
                        page("Sign-in expired",
                             "<h2>This sign-in has expired</h2><p>Start again from the app.</p>"));
        return;
    }
    const std::string redirect_to = r[0][0].as<std::string>();
    // Tested before the address is validated, so cancelling works with an empty field. The flow is
    // deleted and cannot be resumed.
    if (action == "cancel") {
        tx.exec_params("delete from auth.flow_state where id = $1", flow);
        tx.commit();
        http::redirect(
            res,
            http::add_query(redirect_to, "error=access_denied&error_code=access_denied&"
                                         "error_description=" +
                                             http::url_encode("The user cancelled the sign-in")));
        return;
    }
    // Nothing has been changed yet; abort() releases the row lock before the redirect. The flow
    // stays open, so the user can correct the input and submit again.
    if (action != "allow" || !valid_email(email)) {
        tx.abort();
        const std::string message =
            action != "allow" ? "Choose Allow or Cancel." : "Enter a valid e-mail address.";
        http::redirect(res, "/auth/v1/local-sign-in?flow=" + flow +
                                "&message=" + http::url_encode(message));
        return;
    }
    const std::string user_id = find_or_create_oauth_user(tx, email);
    // Only the hash is stored. The code itself leaves once, in the redirect below, and pkce_grant
    // hashes what it receives to find the row.
    const std::string code = crypto::random_token(32);
    // Setting user_id also closes the flow, since the page and this handler both require it to be
    // null.
    tx.exec_params("update auth.flow_state set user_id = $1, auth_code_hash = $2, "
                   "auth_code_issued_at = now(), updated_at = now() where id = $3",
                   user_id, crypto::sha256_hex(code), flow);
    // The app may exchange the code as soon as it is redirected, so the row has to be visible by
    // then.
    tx.commit();
    http::redirect(res, http::add_query(redirect_to, "code=" + http::url_encode(code)));
}

void install_site_pages(httplib::Server& server, const Settings&)
{
    server.Get("/auth-callback.html", [](const httplib::Request& req, httplib::Response& res) {
        std::string query;
        for (const char* name : {"code", "error", "error_description"}) {
            if (!req.has_param(name))
                continue;
            query += (query.empty() ? "" : "&") + std::string(name) + "=" +
                     http::url_encode(req.get_param_value(name));
        }
        if (req.get_param_value("target") != "desktop") {
            http::send_html(res, 200,
                            page("Velmora", "<h2>All set</h2><p>You can close this window.</p>"));
            return;
        }
        // Escaped once for use in two HTML attributes, where the browser decodes it again. The
        // script reads the href from the anchor because HTML escapes are not decoded inside script
        // text.
        const std::string link = html_escape("velmora://auth-callback?" + query);
        const bool failed = req.has_param("error") || req.has_param("error_description");
        std::string body =
            std::string("<h2>") + (failed ? "Sign-in did not finish" : "Signed in") +
            "</h2><p>Returning you to the Velmora app…</p><p><a id=\"continue\" href=\"" + link +
            "\">Open Velmora</a></p><p class=\"muted\">If nothing happens, click the link "
            "above.</p><script>window.location.replace(document.getElementById('continue')"
            ".href);</script>";
        std::string html = page("Velmora", body);
        // The first </head> is the one from kPageHead, as the escaped title cannot contain
        // another. The refresh tag opens the app even when scripts are disabled.
        html.insert(html.find("</head>"),
                    "<meta http-equiv=\"refresh\" content=\"0;url=" + link + "\">");
        http::send_html(res, 200, html);
    });
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        http::send_html(res, 200,
                        page("Velmora devstack",
                             "<h2>Velmora devstack</h2><p>Local backend: /auth/v1, /rest/v1, "
                             "/functions/v1.</p>"));
    });
}

} // namespace devstack
