// Bad input of every kind gets its documented status and body; the server keeps serving and the
// database is unchanged.
#include "support/devstack/support.h"

using dstest::Api;
using dstest::env;
using nlohmann::json;

// Drives a running server over HTTP and checks the database directly. Qt Test runs initTestCase
// first and then the other slots in declaration order, so databaseIsUnchanged has to stay last: it
// compares the tables with the snapshot that setup took. A case that writes to a fingerprinted
// table fails there, not in its own row.
class TestBadInput : public QObject
{
    Q_OBJECT
    Api api;
    // Filled by initTestCase. user is an access token, and refused() also uses its claims as the
    // template for the forged and expired tokens. pkce_code is never exchanged during setup, while
    // used_code already has been.
    std::string user, fresh_code_verifier, used_code, reused_refresh, pkce_code;

    // The data of every table of the API, plus the user accounts.
    static std::string fingerprint()
    {
        // Sign-in flows and refresh tokens live in tables outside this list, so cases may open a
        // flow or present a token without changing the result.
        auto conn = dstest::db();
        pqxx::read_transaction tx(*conn);
        std::string out;
        // Each table adds its row count and an md5 of its rows as text. Sorting by that text makes
        // the result independent of storage order. string_agg gives null for an empty table, and
        // coalesce turns that into '', so such a table adds "0" plus the md5 of an empty string
        // instead of a null that as<std::string>() cannot convert.
        for (const char* t :
             {"public.assistants", "public.tasks", "public.profiles", "public.quorvane_chats",
              "public.quorvane_messages", "public.workforce_items", "auth.users"})
            out +=
                tx.exec(std::string("select count(*)::text || md5(coalesce(string_agg(x::text, ',' "
                                    "order by x::text), '')) from ") +
                        t + " x")[0][0]
                    .as<std::string>();
        return out;
    }

    // Baseline set as the last step of initTestCase and read once, by databaseIsUnchanged.
    std::string snapshot;

private slots:
    // Everything here that signs in or rotates tokens comes before the snapshot, so its own writes
    // belong to the baseline. If a check fails here, Qt Test skips the test functions.
    void initTestCase()
    {
        json s = api.sign_in(env("VELMORA_SECOND_EMAIL"), env("VELMORA_SECOND_PASSWORD"));
        user = s.value("access_token", "");
        QVERIFY(!user.empty());
        // A refresh token rotated twice, long ago, so presenting it again is reuse.
        reused_refresh = s["refresh_token"];
        // reused_refresh keeps the first token while current moves on: the first pass trades R0
        // for R1, the second R1 for R2. R0 is then two generations old.
        std::string current = reused_refresh;
        for (int i = 0; i < 2; ++i) {
            auto r = api.send("POST", "/auth/v1/token?grant_type=refresh_token",
                              json{{"refresh_token", current}}.dump(), api.auth_headers());
            EXPECT_STATUS(r, 200);
            current = r.body_json()["refresh_token"];
        }
        // Two finished browser sign-ins: one code to misuse, one already exchanged.
        for (std::string* code : {&pkce_code, &used_code}) {
            // Each flow has its own verifier, and only the challenge derived from it goes into the
            // authorize URL. The verifier for pkce_code is dropped at the end of its pass, as that
            // code is only ever sent with a wrong one.
            const std::string verifier = dstest::random_hex(56);
            auto a = api.get("/auth/v1/authorize?provider=google&code_challenge=" +
                             dstest::pkce_challenge(verifier) + "&code_challenge_method=s256");
            // The Location is an absolute URL starting with base_url, but api.send takes a path,
            // so the prefix is cut off. A missing header would make substr throw, which ends the
            // setup.
            std::string page = a.header("Location").substr(api.base_url.size());
            auto done = api.send("POST", page, "email=second%40velmora.local&action=allow", {},
                                 "application/x-www-form-urlencoded");
            // Takes everything after the five characters of "code=", which relies on the code
            // being the last parameter of the redirect.
            const std::string loc = done.header("Location");
            *code = loc.substr(loc.find("code=") + 5);
            // Compares addresses, not contents, to tell which of the two variables this pass
            // fills. Only used_code is redeemed. pkce_code stays open, so its later refusal can
            // only be about the verifier.
            if (code == &used_code)
                EXPECT_STATUS(
                    api.send("POST", "/auth/v1/token?grant_type=pkce",
                             json{{"auth_code", *code}, {"code_verifier", verifier}}.dump(),
                             api.auth_headers()),
                    200);
        }
        // The table stores the hex sha256 of a token, so the row is found by hashing R0. Moving
        // updated_at back one minute makes the rotation look old without a sleep.
        auto conn = dstest::db();
        pqxx::work tx(*conn);
        tx.exec_params("update auth.refresh_tokens set updated_at = now() - interval '1 minute' "
                       "where token_hash = encode(sha256($1::bytea), 'hex')",
                       reused_refresh);
        // Without the commit the transaction rolls back when tx is destroyed, and the token would
        // still count as just rotated.
        tx.commit();
        // Let the task worker finish what earlier tests submitted before taking the snapshot.
        QTRY_VERIFY_WITH_TIMEOUT(
            [] {
                // The macro evaluates this lambda again on each poll, so every try opens its own
                // connection and sees the current rows. A task finishing after the snapshot would
                // change public.tasks and fail databaseIsUnchanged.
                auto c = dstest::db();
                pqxx::read_transaction t(*c);
                // Tasks listed in devstack.held_tasks are left out, because one that stays pending
                // or in progress would keep the count above zero until the 60 second timeout.
                return t.exec("select count(*) from public.tasks where status in ('pending', "
                              "'in_progress') and id not in (select task_id from "
                              "devstack.held_tasks)")[0][0]
                           .as<int>() == 0;
            }(),
            60000);
        snapshot = fingerprint();
    }

    // Qt Test calls refused() once per row. Values must be streamed in the order of the addColumn
    // calls and with the same types. A bare literal streams as a QString, which is why every body
    // is wrapped in QByteArray.
    void refused_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>(
            "auth"); // user, anon, none (no apikey), forged, expired, postgres
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code"); // empty: the body carries no code
        // 2 MiB of 'x' is too large and is not JSON either. The rows using it expect 413 rather
        // than 400, so the size has to be refused before the body is parsed.
        const QByteArray big(2 * 1024 * 1024, 'x');
        // A well-formed insert for the authentication rows, so that the token or the missing
        // apikey is the reason for the refusal.
        const QByteArray task = R"({"title":"t","user_id":"d0000000-0000-4000-8000-000000000002"})";
        // The explicit return type matters: plain deduction would drop the reference and try to
        // copy the QTestData that newRow returns.
        auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
        row("malformed json") << "POST"
                              << "/rest/v1/tasks" << QByteArray("{\"title\":") << "user" << 400
                              << "PGRST102";
        // The byte 0xFF cannot occur in UTF-8. The hex escape ends at the following backslash; a
        // hex digit placed there would be read as part of it.
        row("invalid utf-8") << "POST"
                             << "/rest/v1/tasks" << QByteArray("{\"title\":\"\xff\"}") << "user"
                             << 400 << "PGRST102";
        // These brackets are never closed, so the text is malformed as well as deep. The rows
        // built on the next constant cover depth alone.
        row("deeply nested json") << "POST"
                                  << "/rest/v1/tasks" << QByteArray(200000, '[') << "user" << 400
                                  << "PGRST102";
        // 75000 opening and 75000 closing brackets form valid JSON of 150000 bytes, far smaller
        // than big. Only the nesting is left to refuse, and a parser or destructor that recurses
        // per level could exhaust the stack on it.
        const QByteArray deep = QByteArray(75000, '[') + QByteArray(75000, ']');
        row("deeply nested json value")
            << "POST"
            << "/rest/v1/tasks" << QByteArray("{\"title\":" + deep + "}") << "user" << 400
            << "PGRST102";
        // Here the nesting starts at the top level, where an array stands for a list of rows,
        // instead of inside a column value.
        row("deeply nested json rows") << "POST"
                                       << "/rest/v1/tasks" << deep << "anon" << 400 << "PGRST102";
        row("deeply nested sign-up data")
            << "POST"
            << "/auth/v1/signup"
            << QByteArray(R"({"email":"deep@test.local","password":"abcdefgh","data":{"x":)" +
                          deep + "}}")
            << "anon" << 400 << "bad_json";
        row("deeply nested function body")
            << "POST"
            << "/functions/v1/ai-chat" << QByteArray("{\"message\":\"hi\",\"x\":" + deep + "}")
            << "user" << 400 << "";
        // PostgreSQL accepts at most 65535 bound values per statement, and 66000 rows with one
        // title each exceed that. The text is 924001 bytes, less than half of big, so the expected
        // answer is 400 and not 413.
        QByteArray bulk = "[";
        for (int i = 0; i < 66000; ++i)
            bulk += i ? ",{\"title\":\"t\"}" : "{\"title\":\"t\"}";
        bulk += "]";
        row("bulk insert over the bound-value limit")
            << "POST"
            << "/rest/v1/tasks" << bulk << "user" << 400 << "PGRST102";
        row("NUL in a query value")
            << "GET"
            << "/rest/v1/tasks?title=eq.a%00b" << QByteArray() << "user" << 400 << "PGRST100";
        // %C0%80 is an overlong two-byte form of NUL, which UTF-8 forbids. A check that looks only
        // for a zero byte would miss it.
        row("invalid utf-8 in a query value")
            << "GET"
            << "/rest/v1/tasks?title=eq.%C0%80" << QByteArray() << "user" << 400 << "PGRST100";
        // Sent without an apikey and still expected to give 400 rather than 401, since a browser
        // opens this route directly.
        row("NUL in an auth query value") << "GET"
                                          << "/auth/v1/authorize?provider=google%00x"
                                          << QByteArray() << "none" << 400 << "validation_failed";
        row("NUL in a value") << "POST"
                              << "/rest/v1/tasks" << QByteArray(R"({"title":"a\u0000b"})") << "user"
                              << 400 << "22P05";
        row("unknown table") << "GET"
                             << "/rest/v1/secrets" << QByteArray() << "user" << 404 << "PGRST205";
        // Decodes to tasks";drop table tasks-- and gets the same answer as any unknown table name.
        row("quote in table") << "GET"
                              << "/rest/v1/tasks%22%3Bdrop%20table%20tasks--" << QByteArray()
                              << "user" << 404 << "PGRST205";
        row("schema-qualified table")
            << "GET"
            << "/rest/v1/auth.users" << QByteArray() << "user" << 404 << "PGRST205";
        row("unknown column") << "GET"
                              << "/rest/v1/tasks?select=id%2Csecret" << QByteArray() << "user"
                              << 400 << "42703";
        row("sql in select") << "GET"
                             << "/rest/v1/tasks?select=id%3Bdrop%20table%20tasks" << QByteArray()
                             << "user" << 400 << "PGRST100";
        // Decodes to "title"" from auth.users--". A doubled quote is how SQL escapes a quote
        // inside a name, so this probes whether the select parser can be led out of the quoted
        // part.
        row("quoted name with sql")
            << "GET"
            << "/rest/v1/tasks?select=%22title%22%22%20from%20auth.users--%22" << QByteArray()
            << "user" << 400 << "PGRST100";
        row("unknown body column") << "POST"
                                   << "/rest/v1/tasks" << QByteArray(R"({"title":"t","owner":"x"})")
                                   << "user" << 400 << "PGRST204";
        // The value decodes to 1' or '1'='1 and must arrive as one value. It then fails to convert
        // to the type of id, hence 22P02. Were it spliced into the SQL, the condition would match
        // every row.
        row("sql in filter value") << "GET"
                                   << "/rest/v1/tasks?id=eq.1%27%20or%20%271%27%3D%271"
                                   << QByteArray() << "user" << 400 << "22P02";
        row("sql in filter column")
            << "GET"
            << "/rest/v1/tasks?title%20or%201=eq.1" << QByteArray() << "user" << 400 << "42703";
        row("filter without operator")
            << "GET"
            << "/rest/v1/tasks?title=drop" << QByteArray() << "user" << 400 << "PGRST100";
        row("unknown operator") << "GET"
                                << "/rest/v1/tasks?title=regex.a" << QByteArray() << "user" << 400
                                << "PGRST100";
        row("sql in order") << "GET"
                            << "/rest/v1/tasks?order=created_at%3Bdelete%20from%20tasks"
                            << QByteArray() << "user" << 400 << "PGRST100";
        row("order by unknown column")
            << "GET"
            << "/rest/v1/tasks?order=secret.desc" << QByteArray() << "user" << 400 << "42703";
        row("bad limit") << "GET"
                         << "/rest/v1/tasks?limit=1%3Bdrop" << QByteArray() << "user" << 400
                         << "PGRST100";
        row("embed without relationship") << "GET"
                                          << "/rest/v1/tasks?select=id%2Cprofiles%28plan%29"
                                          << QByteArray() << "user" << 400 << "PGRST200";
        // The body is valid, so the missing filter is the only reason to refuse. If this or the
        // next row were accepted, the change would also show in the fingerprint.
        row("update without filter")
            << "PATCH"
            << "/rest/v1/tasks" << QByteArray(R"({"title":"all"})") << "user" << 400 << "21000";
        row("delete without filter")
            << "DELETE"
            << "/rest/v1/quorvane_chats" << QByteArray() << "user" << 400 << "21000";
        row("oversized rest body") << "POST"
                                   << "/rest/v1/tasks" << big << "user" << 413 << "";
        row("oversized auth body") << "POST"
                                   << "/auth/v1/signup" << big << "anon" << 413 << "";
        row("oversized function body") << "POST"
                                       << "/functions/v1/ai-chat" << big << "user" << 413 << "";
        row("missing apikey on rest") << "POST"
                                      << "/rest/v1/tasks" << task << "none" << 401 << "";
        row("missing apikey on auth") << "GET"
                                      << "/auth/v1/user" << QByteArray() << "none" << 401 << "";
        row("forged jwt on rest") << "POST"
                                  << "/rest/v1/tasks" << task << "forged" << 401 << "PGRST301";
        row("expired jwt on rest") << "POST"
                                   << "/rest/v1/tasks" << task << "expired" << 401 << "PGRST303";
        // Correctly signed and far from expiry, so the refusal rests on the role claim alone.
        row("jwt with a database role")
            << "GET"
            << "/rest/v1/tasks" << QByteArray() << "postgres" << 401 << "PGRST301";
        // The user routes answer 403 with bad_jwt where the REST routes answer 401. The anon token
        // is valid but names no user.
        row("anon jwt on a user route")
            << "GET"
            << "/auth/v1/user" << QByteArray() << "anon" << 403 << "bad_jwt";
        row("forged jwt on a user route")
            << "GET"
            << "/auth/v1/user" << QByteArray() << "forged" << 403 << "bad_jwt";
        row("expired jwt on a user route")
            << "POST"
            << "/auth/v1/logout" << QByteArray() << "expired" << 403 << "bad_jwt";
        row("malformed json on auth")
            << "POST"
            << "/auth/v1/signup" << QByteArray("{\"email\"") << "anon" << 400 << "bad_json";
        row("NUL in a password") << "POST"
                                 << "/auth/v1/signup"
                                 << QByteArray(
                                        R"({"email":"n@test.local","password":"abcdef\u0000gh"})")
                                 << "anon" << 400 << "validation_failed";
        // The bodies in braces on this and the next two rows are markers, not JSON. refused()
        // replaces them with bodies built from the codes and token made in setup.
        row("wrong pkce verifier") << "POST"
                                   << "/auth/v1/token?grant_type=pkce" << QByteArray("{PKCE_WRONG}")
                                   << "anon" << 400 << "bad_code_verifier";
        // The marker becomes a used code with a random verifier. Expecting flow_state_not_found
        // instead of bad_code_verifier means the code is looked up before the verifier is checked.
        row("reused auth code") << "POST"
                                << "/auth/v1/token?grant_type=pkce" << QByteArray("{PKCE_USED}")
                                << "anon" << 404 << "flow_state_not_found";
        row("reused refresh token")
            << "POST"
            << "/auth/v1/token?grant_type=refresh_token" << QByteArray("{REFRESH_REUSED}") << "anon"
            << 400 << "refresh_token_already_used";
        row("function body not json")
            << "POST"
            << "/functions/v1/ai-chat" << QByteArray("{nope") << "user" << 400 << "";
    }
    void refused()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, auth);
        QFETCH(int, status);
        QFETCH(QString, code);
        std::string text = body.toStdString();
        if (text == "{PKCE_WRONG}")
            text = json{{"auth_code", pkce_code}, {"code_verifier", dstest::random_hex(56)}}.dump();
        else if (text == "{PKCE_USED}")
            text = json{{"auth_code", used_code}, {"code_verifier", dstest::random_hex(56)}}.dump();
        else if (text == "{REFRESH_REUSED}")
            text = json{{"refresh_token", reused_refresh}}.dump();
        // Forged and expired tokens start from the real user's claims, so each differs from a good
        // token in one respect: the signing key or the exp time.
        const json claims = dstest::token_claims(user);
        // Stays empty for "none", which is how the rows without an apikey are sent.
        httplib::Headers h;
        if (auth == "user")
            h = api.as(user);
        else if (auth == "anon")
            h = api.as_anon();
        else if (auth == "forged")
            h = api.as(dstest::sign_token(claims, std::string(40, 'w')));
        else if (auth == "expired") {
            json old = claims;
            // 1000 seconds after the start of 1970, so expired under any clock.
            old["exp"] = 1000;
            h = api.as(dstest::sign_token(old));
        } else if (auth == "postgres")
            h = api.as(dstest::sign_token({{"role", "postgres"}, {"exp", 4000000000}}));
        // With this header the rows can read the error from "code". The authorize test in
        // tst_devstack_browser.cpp sends no such header and reads "error_code".
        if (path.startsWith("/auth/"))
            h.emplace("X-Supabase-Api-Version", "2024-01-01");
        auto r = method == "GET" ? api.get(path.toStdString(), h)
                                 : api.send(method.toStdString(), path.toStdString(), text, h);
        EXPECT_STATUS(r, status);
        // Every refusal has to be a JSON object, including the 413 rows that name no code.
        json b = r.body_json();
        QVERIFY2(b.is_object(), r.describe().c_str());
        if (!code.isEmpty())
            QCOMPARE(QString::fromStdString(b.value("code", "")), code);
        // contains() accepts a member whose value is null, so this checks the shape of the error
        // only. Oversized bodies and missing apikeys are exempt from that shape.
        if (path.startsWith("/rest/") && status != 413 && auth != "none")
            for (const char* member : {"code", "details", "hint", "message"})
                QVERIFY2(b.contains(member), r.describe().c_str());
        if (code == "PGRST303")
            QCOMPARE(QString::fromStdString(r.header("WWW-Authenticate")),
                     QStringLiteral(
                         "Bearer error=\"invalid_token\", error_description=\"JWT expired\""));
        // Still serving.
        EXPECT_STATUS(api.get("/health"), 200);
    }

    // The browser sign-in form: text the database would cut or refuse never picks an account.
    void signInFormRefusesBadText_data()
    {
        // Values are already percent-encoded and go into the form as they are. Encoding them again
        // would turn % into %25 and send harmless text.
        QTest::addColumn<QByteArray>("email");
        QTest::newRow("NUL cuts to another address")
            << QByteArray("second%40velmora.local%00%40x.test");
        QTest::newRow("invalid utf-8") << QByteArray("%FF%FE%40velmora.local");
        QTest::newRow("overlong encoding") << QByteArray("a%C0%80b%40velmora.local");
        // ED A0 80 would decode to U+D800, half of a surrogate pair, which UTF-8 does not allow on
        // its own.
        QTest::newRow("lone surrogate") << QByteArray("a%ED%A0%80b%40velmora.local");
    }
    void signInFormRefusesBadText()
    {
        QFETCH(QByteArray, email);
        const std::string verifier = dstest::random_hex(56);
        auto a = api.get("/auth/v1/authorize?provider=google&code_challenge=" +
                         dstest::pkce_challenge(verifier) + "&code_challenge_method=s256");
        EXPECT_STATUS(a, 302);
        const std::string page = a.header("Location").substr(api.base_url.size());
        auto r = api.send("POST", page, "email=" + email.toStdString() + "&action=allow", {},
                          "application/x-www-form-urlencoded");
        EXPECT_STATUS(r, 400);
        // A successful choice answers with a redirect that carries a code, so no Location means no
        // code was issued.
        QVERIFY2(r.header("Location").empty(), r.describe().c_str());
        QVERIFY2(r.body.find("cannot be used") != std::string::npos, r.describe().c_str());
        // The flow is still open (and closed here without touching any account).
        auto cancel =
            api.send("POST", page, "email=&action=cancel", {}, "application/x-www-form-urlencoded");
        // An ended flow would not redirect here, so the 302 shows that the refused text did not
        // use up the flow.
        EXPECT_STATUS(cancel, 302);
        QVERIFY2(cancel.header("Location").find("error=access_denied") != std::string::npos,
                 cancel.describe().c_str());
        EXPECT_STATUS(api.get("/health"), 200);
    }

    // Also covers the rows that expect an error status but might have written something before
    // failing.
    void databaseIsUnchanged() { QCOMPARE(fingerprint(), snapshot); }
};

// Runs under QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestBadInput)
#include "tst_devstack_badinput.moc"
