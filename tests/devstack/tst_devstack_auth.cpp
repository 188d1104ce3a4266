// Password sign-in, refresh rotation and reuse, sign-out scopes and the user route.
#include "support/devstack/support.h"

using dstest::Api;
using dstest::env;
using nlohmann::json;

namespace {
// Posts the body to the token endpoint for the given grant type. With new_api false the version
// header is left out, which selects the older error body.
dstest::Reply token(const Api& api, const std::string& grant, const json& body, bool new_api = true)
{
    auto h = api.auth_headers();
    if (!new_api)
        h.erase("X-Supabase-Api-Version");
    return api.send("POST", "/auth/v1/token?grant_type=" + grant, body.dump(), h);
}

dstest::Reply refresh(const Api& api, const std::string& rt)
{
    return token(api, "refresh_token", {{"refresh_token", rt}});
}

// The error code in either body shape.
std::string error_code(const dstest::Reply& r)
{
    // The older body carries a numeric "code" beside "error_code", so "error_code" is tried first
    // and values that aren't strings are skipped. {"code": 400, "error_code": "bad_json"} and
    // {"code": "bad_json"} both give "bad_json"; a body with neither gives an empty string.
    json b = r.body_json();
    for (const char* k : {"error_code", "code"})
        if (b.is_object() && b.contains(k) && b[k].is_string())
            return b[k];
    return "";
}

// Takes j by value, so the caller's object stays as it was. Keys in the patch replace those of the
// same name at the top level and the rest are kept.
json with(json j, const json& patch)
{
    j.update(patch);
    return j;
}
} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table whose rows
// the slot of the same name goes through. The tests talk to a running server over HTTP, and the
// accounts they sign in with come from environment variables, except where a test signs up its
// own.
class TestAuth : public QObject
{
    Q_OBJECT
    Api api;

private slots:
    void passwordSignInGivesASession()
    {
        // Taken before the request, so it is a lower bound for the time of issue: if it is 1000,
        // expires_at must be at least 4600, however long the answer takes.
        const long before = static_cast<long>(std::time(nullptr));
        auto r = token(api, "password",
                       {{"email", env("VELMORA_DEMO_EMAIL")},
                        {"password", env("VELMORA_DEMO_PASSWORD")},
                        {"gotrue_meta_security", json::object()}});
        EXPECT_STATUS(r, 200);
        json s = r.body_json();
        QCOMPARE(s["token_type"], json("bearer"));
        QCOMPARE(s["expires_in"], json(3600));
        QVERIFY(s["expires_at"].get<long>() >= before + 3600);
        QVERIFY(!s["refresh_token"].get<std::string>().empty());
        const json& u = s["user"];
        QCOMPARE(u["email"], json(env("VELMORA_DEMO_EMAIL")));
        QCOMPARE(u["aud"], json("authenticated"));
        QCOMPARE(u["phone"], json(""));
        QCOMPARE(u["app_metadata"]["provider"], json("email"));
        QVERIFY(u["identities"].is_array() && !u["identities"].empty());
        QVERIFY(!u["last_sign_in_at"].is_null());
        // The claims inside the access token have to agree with the user and the expiry reported
        // beside it in the session.
        json c = dstest::token_claims(s["access_token"]);
        QCOMPARE(c["sub"], u["id"]);
        QCOMPARE(c["aud"], json("authenticated"));
        QCOMPARE(c["role"], json("authenticated"));
        QCOMPARE(c["aal"], json("aal1"));
        QCOMPARE(c["email"], u["email"]);
        QCOMPARE(c["is_anonymous"], json(false));
        QVERIFY(c["session_id"].is_string());
        QCOMPARE(c["amr"][0]["method"], json("password"));
        QCOMPARE(c["exp"], s["expires_at"]);
    }

    void refusalShapes_data()
    {
        QTest::addColumn<QString>("grant");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        const std::string demo = env("VELMORA_DEMO_EMAIL");
        // Turns a JSON value into the text for the body column. Rows with a raw string skip it,
        // which is what lets one of them send text that isn't valid JSON.
        auto body = [](const json& j) { return QString::fromStdString(j.dump()); };
        QTest::newRow("wrong password")
            << "password" << body({{"email", demo}, {"password", "nope-nope"}}) << 400
            << "invalid_credentials";
        // Expects the same status and code as a wrong password, so the answer doesn't tell whether
        // an address is registered.
        QTest::newRow("unknown address")
            << "password"
            << R"({"email":"nobody@test.local","password":"whatever1"})" << 400
            << "invalid_credentials";
        // The password is wrong here too, so this row settles the form of the refusal and not
        // whether the address lookup ignores case.
        QTest::newRow("address in other case")
            << "password"
            << body({{"email", QString::fromStdString(demo).toUpper().toStdString()},
                     {"password", "wrong-one"}})
            << 400 << "invalid_credentials";
        QTest::newRow("missing password")
            << "password" << body({{"email", demo}}) << 400 << "validation_failed";
        QTest::newRow("not json") << "password"
                                  << "{email" << 400 << "bad_json";
        QTest::newRow("unknown refresh token")
            << "refresh_token"
            << R"({"refresh_token":"abcdefgh"})" << 400 << "refresh_token_not_found";
        QTest::newRow("unknown auth code")
            << "pkce"
            << R"({"auth_code":"nope","code_verifier":"x"})" << 404 << "flow_state_not_found";
        // The code is as unknown as in the row above, yet the expected answer is 400 and not 404:
        // the missing verifier has to be noticed before the code is looked up.
        QTest::newRow("pkce without verifier")
            << "pkce"
            << R"({"auth_code":"nope"})" << 400 << "validation_failed";
    }
    // Sends each bad request twice, with and without the version header, and expects the same
    // status and error code in two different body shapes.
    void refusalShapes()
    {
        QFETCH(QString, grant);
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        auto h = api.auth_headers();
        auto path = "/auth/v1/token?grant_type=" + grant.toStdString();
        // Dated API version: {"code", "message"}, and the version echoed.
        auto r = api.send("POST", path, body.toStdString(), h);
        EXPECT_STATUS(r, status);
        json b = r.body_json();
        QCOMPARE(QString::fromStdString(error_code(r)), code);
        QVERIFY(b["message"].is_string());
        QCOMPARE(QString::fromStdString(r.header("X-Supabase-Api-Version")),
                 QStringLiteral("2024-01-01"));
        QCOMPARE(QString::fromStdString(r.header("x-sb-error-code")), code);
        // No version: {"code": status, "error_code", "msg"}, nothing echoed.
        h.erase("X-Supabase-Api-Version");
        // Same path and body as before; the erased header is the only difference, so any change in
        // the answer's shape comes from the version.
        auto old = api.send("POST", path, body.toStdString(), h);
        EXPECT_STATUS(old, status);
        json o = old.body_json();
        // In this shape "code" is the numeric HTTP status, and the textual code sits in
        // "error_code".
        QCOMPARE(o["code"], json(status));
        QCOMPARE(QString::fromStdString(o.value("error_code", "")), code);
        QVERIFY(o["msg"].is_string());
        QVERIFY(old.header("X-Supabase-Api-Version").empty());
    }

    void unsupportedGrantIsAnOAuthError()
    {
        auto r = api.send("POST", "/auth/v1/token?grant_type=magic", "{}", api.auth_headers());
        EXPECT_STATUS(r, 400);
        // The code is under the "error" key of OAuth, which error_code doesn't look at, so the
        // body is read directly.
        QCOMPARE(r.body_json()["error"], json("unsupported_grant_type"));
    }

    // Follows one family of refresh tokens: r0 is exchanged for r1, r1 for r2, and a late reuse of
    // r0 gives r3. The order of the calls matters, because each answer depends on which token is
    // active at that moment.
    void refreshRotatesAndDetectsReuse()
    {
        json s = api.sign_in(env("VELMORA_SECOND_EMAIL"), env("VELMORA_SECOND_PASSWORD"));
        QVERIFY(s.contains("refresh_token"));
        const std::string r0 = s["refresh_token"];
        auto a = refresh(api, r0);
        EXPECT_STATUS(a, 200);
        const std::string r1 = a.body_json()["refresh_token"];
        QVERIFY(r1 != r0);
        // Rotation replaces the token but stays within the same session.
        QCOMPARE(dstest::token_claims(a.body_json()["access_token"])["session_id"],
                 dstest::token_claims(s["access_token"])["session_id"]);
        // The parent of the active token gets that same active token back.
        auto again = refresh(api, r0);
        EXPECT_STATUS(again, 200);
        QCOMPARE(again.body_json()["refresh_token"], json(r1));
        // Using r1 makes r2 the active token, so r0 is no longer the parent of the active one and
        // the next use of it falls under a different rule.
        auto b = refresh(api, r1);
        EXPECT_STATUS(b, 200);
        const std::string r2 = b.body_json()["refresh_token"];
        // An older revoked token within the reuse interval still gets a fresh child...
        auto within = refresh(api, r0);
        EXPECT_STATUS(within, 200);
        const std::string r3 = within.body_json()["refresh_token"];
        // ...but once that interval is over, reuse revokes the whole family.
        auto conn = dstest::db();
        pqxx::work tx(*conn);
        // Moves the last update of r1 back by a minute, which puts it past the reuse interval
        // without a real wait. The table keeps a hex SHA-256 of the token, so the row is found by
        // hashing r1 the same way.
        tx.exec_params("update auth.refresh_tokens set updated_at = now() - interval '1 minute' "
                       "where token_hash = encode(sha256($1::bytea), 'hex')",
                       r1);
        // Has to come before the next refresh, since the server uses its own connection and can't
        // see uncommitted changes.
        tx.commit();
        auto reused = refresh(api, r1);
        EXPECT_STATUS(reused, 400);
        QCOMPARE(error_code(reused), std::string("refresh_token_already_used"));
        // r2 and r3 have not been used before this point, so their refusal shows that the reuse of
        // r1 revoked the family and not just the token presented.
        for (const auto& t : {r0, r2, r3}) {
            auto after = refresh(api, t);
            EXPECT_STATUS(after, 400);
            QCOMPARE(error_code(after), std::string("refresh_token_already_used"));
        }
    }

    void logoutScopes_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<bool>("ownSurvives");
        QTest::addColumn<bool>("otherSurvives");
        // A null string makes the test leave out the scope parameter altogether; the expected
        // results equal those of "global".
        QTest::newRow("default is global") << QString() << false << false;
        QTest::newRow("global") << "global" << false << false;
        QTest::newRow("local") << "local" << false << true;
        QTest::newRow("others") << "others" << true << false;
    }
    // Signs in twice to the same account, signs out with the first session's token and then tries
    // to refresh both, which shows the sessions that the scope ended.
    void logoutScopes()
    {
        QFETCH(QString, scope);
        QFETCH(bool, ownSurvives);
        QFETCH(bool, otherSurvives);
        // A separate account is used because the global scope ends every session of its user,
        // which on a shared account would reach beyond this test.
        const std::string email = dstest::unique_email("logout");
        auto up =
            api.send("POST", "/auth/v1/signup",
                     json{{"email", email}, {"password", "secret-123"}}.dump(), api.auth_headers());
        EXPECT_STATUS(up, 200);
        json mine = api.sign_in(email, "secret-123");
        json other = api.sign_in(email, "secret-123");
        QVERIFY(mine.contains("access_token") && other.contains("access_token"));
        std::string path = "/auth/v1/logout";
        if (!scope.isEmpty())
            path += "?scope=" + scope.toStdString();
        auto out = api.send("POST", path, "", api.as(mine["access_token"]));
        EXPECT_STATUS(out, 204);
        QVERIFY(out.body.empty());
        auto own = refresh(api, mine["refresh_token"]);
        auto oth = refresh(api, other["refresh_token"]);
        EXPECT_STATUS(own, ownSurvives ? 200 : 400);
        EXPECT_STATUS(oth, otherSurvives ? 200 : 400);
        // The code differs from the one for a reused token: after a sign-out the refresh token is
        // expected to be unknown, not merely spent.
        if (!ownSurvives)
            QCOMPARE(error_code(own), std::string("refresh_token_not_found"));
        if (!ownSurvives) { // the signed-out session's access token is refused too
            auto user = api.get("/auth/v1/user", api.as(mine["access_token"]));
            EXPECT_STATUS(user, 403);
            QCOMPARE(error_code(user), std::string("session_not_found"));
        }
    }

    void logoutRefusals()
    {
        // The token is from a fresh sign-in, so the unknown scope is what gets refused here.
        auto bad = api.send("POST", "/auth/v1/logout?scope=everywhere", "",
                            api.as(api.sign_in(env("VELMORA_DEMO_EMAIL"),
                                               env("VELMORA_DEMO_PASSWORD"))["access_token"]));
        EXPECT_STATUS(bad, 400);
        QCOMPARE(error_code(bad), std::string("validation_failed"));
        auto h = api.auth_headers();
        // With the header gone there is no token to judge, and the answer is 401, unlike the 403
        // that userRoute expects for a token that is present but refused.
        h.erase("Authorization");
        auto none = api.send("POST", "/auth/v1/logout", "", h);
        EXPECT_STATUS(none, 401);
        QCOMPARE(error_code(none), std::string("no_authorization"));
    }

    void userRoute_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // The code column is empty because the test compares the user id, not a code, when the
        // status is 200.
        QTest::newRow("user token") << "user" << 200 << "";
        QTest::newRow("anon key") << "anon" << 403 << "bad_jwt";
        QTest::newRow("expired") << "expired" << 403 << "bad_jwt";
        QTest::newRow("forged") << "forged" << 403 << "bad_jwt";
        QTest::newRow("unknown session") << "nosession" << 403 << "session_not_found";
    }
    void userRoute()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(QString, code);
        json s = api.sign_in(env("VELMORA_DEMO_EMAIL"), env("VELMORA_DEMO_PASSWORD"));
        // The altered tokens start from the claims of a real one, so each differs in a single
        // respect. The expired one has exp 1000, which is 1000 seconds after the start of 1970;
        // the forged one keeps the claims but is signed with another key; the last names a session
        // that doesn't exist.
        json claims = dstest::token_claims(s["access_token"]);
        std::string bearer = s["access_token"];
        if (kind == "anon")
            bearer = api.anon_key;
        else if (kind == "expired")
            bearer = dstest::sign_token(with(claims, {{"exp", 1000}}));
        else if (kind == "forged")
            bearer = dstest::sign_token(claims, std::string(48, 'f'));
        else if (kind == "nosession")
            bearer = dstest::sign_token(
                with(claims, {{"session_id", "00000000-0000-4000-8000-000000000000"}}));
        // The unknown session is expected to give session_not_found and not bad_jwt, so its token
        // has to pass the signature and expiry checks before the session is looked up.
        auto r = api.get("/auth/v1/user", api.as(bearer));
        EXPECT_STATUS(r, status);
        if (status == 200)
            QCOMPARE(r.body_json()["id"], claims["sub"]);
        else
            QCOMPARE(QString::fromStdString(error_code(r)), code);
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestAuth)
#include "tst_devstack_auth.moc"
