// Google sign-in as a browser walks it: authorize -> local sign-in page -> redirect page ->
// velmora:// link -> PKCE code exchange.
#include "support/devstack/support.h"

using dstest::Api;
using dstest::env;
using nlohmann::json;

namespace {

// rfind with position 0 is a prefix test. Locations that do not start with base_url, such as plain
// paths, come back unchanged.
std::string path_of(const Api& api, const std::string& location)
{
    return location.rfind(api.base_url, 0) == 0 ? location.substr(api.base_url.size()) : location;
}

std::string query_value(const std::string& url, const std::string& name)
{
    const auto q = url.find('?');
    if (q == std::string::npos)
        return "";
    std::string query = url.substr(q + 1);
    std::size_t start = 0;
    // When start equals the size, the last pass sees an empty pair, and amp + 1 then moves past
    // the end and stops the loop.
    while (start <= query.size()) {
        auto amp = query.find('&', start);
        if (amp == std::string::npos)
            amp = query.size();
        std::string pair = query.substr(start, amp - start);
        // The '=' is part of the comparison, so asking for "error" does not match
        // "error_description=".
        if (pair.rfind(name + "=", 0) == 0) {
            std::string v = pair.substr(name.size() + 1), out;
            for (std::size_t i = 0; i < v.size(); ++i) {
                // Decodes only when two characters follow the '%', so a cut-off escape such as
                // "%4" at the end is copied as it is. stoi throws if the first of them is not a
                // hex digit.
                if (v[i] == '%' && i + 2 < v.size()) {
                    out.push_back(static_cast<char>(std::stoi(v.substr(i + 1, 2), nullptr, 16)));
                    // Skips the two digits; the loop's own increment skips the '%'.
                    i += 2;
                } else {
                    out.push_back(v[i] == '+' ? ' ' : v[i]);
                }
            }
            return out;
        }
        start = amp + 1;
    }
    return "";
}

// The href of <a id="continue">, with the page's &amp; turned back into &.
std::string continue_link(const std::string& html)
{
    // Matches the exact attribute order and spacing of the page, so a change to that markup makes
    // this return "" and fails the tests that use the link.
    const std::string marker = "id=\"continue\" href=\"";
    auto a = html.find(marker);
    if (a == std::string::npos)
        return "";
    a += marker.size();
    std::string href = html.substr(a, html.find('"', a) - a), out;
    for (std::size_t i = 0; i < href.size(); ++i) {
        // "&amp;" is five characters: four are skipped here and one by the loop. Other entities
        // stay encoded.
        if (href.compare(i, 5, "&amp;") == 0) {
            out.push_back('&');
            i += 4;
        } else {
            out.push_back(href[i]);
        }
    }
    return out;
}

} // namespace

// The helpers mirror the browser's steps and chain: begin gives the sign-in page, choose gives the
// redirect, app_link gives the app link, and exchange redeems its code. The first three return ""
// when the status is not the expected one, so a broken step surfaces in a later check. Each test
// draws its own verifier and so does not depend on the others.
class TestBrowser : public QObject
{
    Q_OBJECT
    Api api;
    // Initialised from api, which must therefore stay declared above it. It already contains a
    // '?', so the server has to append its parameters with '&'.
    std::string callback_page = api.base_url + "/auth-callback.html?target=desktop";

    // GET authorize and follow to the local sign-in page; returns its path.
    std::string begin(const std::string& verifier, const std::string& redirect_to)
    {
        // redirect_to is encoded because it holds a URL with a query of its own.
        auto r = api.get(
            "/auth/v1/authorize?provider=google&redirect_to=" + dstest::url_encode(redirect_to) +
            "&code_challenge=" + dstest::pkce_challenge(verifier) +
            "&code_challenge_method=s256&skip_http_redirect=true");
        if (r.status != 302)
            return "";
        return path_of(api, r.header("Location"));
    }

    // POST the sign-in form; returns where the browser is sent next.
    std::string choose(const std::string& page, const std::string& email, const std::string& action)
    {
        auto r = api.send("POST", page, "email=" + dstest::url_encode(email) + "&action=" + action,
                          {}, "application/x-www-form-urlencoded");
        return r.status == 302 ? r.header("Location") : "";
    }

    // Follows the redirect page and returns the velmora:// link it offers.
    std::string app_link(const std::string& location)
    {
        auto page = api.get(path_of(api, location));
        return page.status == 200 ? continue_link(page.body) : "";
    }

    // Hands back the whole reply, since several tests need the status and error code of a refused
    // exchange.
    dstest::Reply exchange(const std::string& code, const std::string& verifier)
    {
        return api.send("POST", "/auth/v1/token?grant_type=pkce",
                        json{{"auth_code", code}, {"code_verifier", verifier}}.dump(),
                        api.auth_headers());
    }

private slots:
    void newAccountSignsInThroughTheWholeFlow()
    {
        const std::string verifier = dstest::random_hex(56);
        const std::string email = dstest::unique_email("google");
        const std::string page = begin(verifier, callback_page);
        QVERIFY(page.rfind("/auth/v1/local-sign-in?flow=", 0) == 0);
        auto html = api.get(page);
        EXPECT_STATUS(html, 200);
        QVERIFY(html.body.find("name=\"email\"") != std::string::npos);
        QVERIFY(html.body.find("value=\"cancel\"") != std::string::npos);
        const std::string location = choose(page, email, "allow");
        // The code is joined with '&' because callback_page has a query. Compare
        // redirectOffTheAllowListGoesToTheSite, where the bare base_url gets a '?'.
        QVERIFY2(location.rfind(callback_page + "&code=", 0) == 0, location.c_str());
        const std::string link = app_link(location);
        QVERIFY2(link.rfind("velmora://auth-callback?code=", 0) == 0, link.c_str());
        const std::string code = query_value(link, "code");
        // The redirect page must pass the code on unchanged, or the exchange would fail for a
        // reason that is hard to see.
        QCOMPARE(code, query_value(location, "code"));
        auto session = exchange(code, verifier);
        EXPECT_STATUS(session, 200);
        QCOMPARE(session.body_json()["user"]["email"], json(email));
        QCOMPARE(session.body_json()["user"]["app_metadata"]["provider"], json("google"));
        QCOMPARE(dstest::token_claims(session.body_json()["access_token"])["amr"][0]["method"],
                 json("oauth"));
        // The same code and the right verifier again: a code works once, and afterwards it is
        // unknown rather than expired.
        auto again = exchange(code, verifier);
        EXPECT_STATUS(again, 404);
        QCOMPARE(again.body_json()["code"], json("flow_state_not_found"));
    }

    void existingAddressSignsIntoThatAccount()
    {
        const std::string verifier = dstest::random_hex(56);
        const std::string link =
            app_link(choose(begin(verifier, callback_page), env("VELMORA_DEMO_EMAIL"), "allow"));
        auto session = exchange(query_value(link, "code"), verifier);
        EXPECT_STATUS(session, 200);
        // Signing in with the password gives the id to compare with. Equal ids show that the
        // Google path joined the existing account instead of creating a second one for the
        // address.
        json password = api.sign_in(env("VELMORA_DEMO_EMAIL"), env("VELMORA_DEMO_PASSWORD"));
        QCOMPARE(session.body_json()["user"]["id"], password["user"]["id"]);
    }

    void wrongVerifierIsRefused()
    {
        const std::string verifier = dstest::random_hex(56);
        const std::string location =
            choose(begin(verifier, callback_page), dstest::unique_email("verifier"), "allow");
        const std::string code = query_value(location, "code");
        auto wrong = exchange(code, dstest::random_hex(56));
        EXPECT_STATUS(wrong, 400);
        QCOMPARE(wrong.body_json()["code"], json("bad_code_verifier"));
        // The correct verifier still works after the failed try, so a wrong one must not use up
        // the code.
        EXPECT_STATUS(exchange(code, verifier), 200);
    }

    void cancelReturnsAnError()
    {
        const std::string verifier = dstest::random_hex(56);
        const std::string page = begin(verifier, callback_page);
        // An empty address is fine here because cancelling picks no account.
        const std::string location = choose(page, "", "cancel");
        QCOMPARE(query_value(location, "error"), std::string("access_denied"));
        QVERIFY(query_value(location, "code").empty());
        const std::string link = app_link(location);
        QVERIFY2(link.rfind("velmora://auth-callback?", 0) == 0, link.c_str());
        QCOMPARE(query_value(link, "error"), std::string("access_denied"));
        QCOMPARE(query_value(link, "error_description"),
                 query_value(location, "error_description"));
        // Needed beside the comparison above: query_value returns "" for a missing parameter, so
        // two missing descriptions would compare as equal.
        QVERIFY(!query_value(link, "error_description").empty());
        // The flow is over: the page no longer offers a sign-in.
        EXPECT_STATUS(api.get(page), 400);
    }

    void redirectOffTheAllowListGoesToTheSite()
    {
        const std::string verifier = dstest::random_hex(56);
        const std::string location = choose(begin(verifier, "http://evil.example/steal"),
                                            dstest::unique_email("redirect"), "allow");
        // The unlisted address is dropped without an error, and the code goes to the site's own
        // address instead.
        QVERIFY2(location.rfind(api.base_url + "?code=", 0) == 0, location.c_str());
    }

    void codeExpiresAfterFiveMinutes()
    {
        const std::string verifier = dstest::random_hex(56);
        const std::string code = query_value(
            choose(begin(verifier, callback_page), dstest::unique_email("expired"), "allow"),
            "code");
        // Ages the flow directly in the database instead of waiting. 301 seconds is one past the
        // five minutes, and the row is found by the hash of the code, as the plain code is not
        // stored in that column.
        auto conn = dstest::db();
        pqxx::work tx(*conn);
        tx.exec_params("update auth.flow_state set created_at = now() - interval '301 seconds' "
                       "where auth_code_hash = encode(sha256($1::bytea), 'hex')",
                       code);
        // The server reads through another connection and sees the new time only once it is
        // committed, so this must come before the exchange.
        tx.commit();
        auto r = exchange(code, verifier);
        EXPECT_STATUS(r, 422);
        QCOMPARE(r.body_json()["code"], json("flow_state_expired"));
    }

    void badSignInChoiceStaysOnThePage()
    {
        const std::string page = begin(dstest::random_hex(56), callback_page);
        const std::string location = choose(page, "not an address", "allow");
        // page already ends in a query with the flow id, so the message is added with '&' and the
        // browser returns to the same flow.
        QVERIFY2(location.rfind(page + "&message=", 0) == 0, location.c_str());
        EXPECT_STATUS(api.get(page), 200); // still usable
    }

    void authorizeRefusals_data()
    {
        QTest::addColumn<QString>("query");
        const std::string c = dstest::pkce_challenge("v");
        // Starts with '&', so it has to follow another parameter. Each row below leaves out or
        // alters one thing; "no challenge" omits both the challenge and its method.
        const QString ok = QString::fromStdString("&code_challenge=" + c);
        QTest::newRow("no provider") << "code_challenge_method=s256" + ok;
        QTest::newRow("other provider") << "provider=github&code_challenge_method=s256" + ok;
        QTest::newRow("no challenge") << "provider=google";
        QTest::newRow("challenge without method") << "provider=google" + ok;
        QTest::newRow("unknown method") << "provider=google&code_challenge_method=md5" + ok;
    }
    void authorizeRefusals()
    {
        QFETCH(QString, query);
        auto r = api.get("/auth/v1/authorize?" + query.toStdString());
        EXPECT_STATUS(r, 400);
        QCOMPARE(r.body_json()["error_code"], json("validation_failed"));
    }

    void redirectPageEscapesWhatItForwards()
    {
        // Checks two layers. The page is HTML, so the raw markup must not appear in it, yet the
        // link inside must still carry the exact text once continue_link and query_value have
        // undone the encodings.
        auto r = api.get("/auth-callback.html?target=desktop&error=x&error_description=" +
                         dstest::url_encode("<script>\"bad\" & more</script>"));
        EXPECT_STATUS(r, 200);
        QVERIFY(r.body.find("<script>\"bad\"") == std::string::npos);
        const std::string link = continue_link(r.body);
        QCOMPARE(query_value(link, "error_description"),
                 std::string("<script>\"bad\" & more</script>"));
    }
};

QTEST_GUILESS_MAIN(TestBrowser)
#include "tst_devstack_browser.moc"
