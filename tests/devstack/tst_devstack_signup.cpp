// Sign-up, run against an instance with e-mail autoconfirm and one without.
#include "support/devstack/support.h"

using dstest::Api;
using dstest::env;
using nlohmann::json;

// Checks what sign-up answers and what it stores. The same binary serves both kinds of instance:
// the autoconfirm flag chooses which branch of newAddress and existingAddress applies, while the
// refusals are the same for both. Requests go over HTTP; the profile row and the password hash are
// then read straight from the database.
class TestSignup : public QObject
{
    Q_OBJECT
    Api api;
    // Must agree with the setting of the instance under test, as it decides which answers count as
    // right. Anything but exactly "1" means off.
    bool autoconfirm = env("VELMORA_AUTOCONFIRM") == "1";

    dstest::Reply signup(const json& body)
    {
        return api.send("POST", "/auth/v1/signup", body.dump(), api.auth_headers());
    }

private slots:
    void newAddress()
    {
        const std::string email = dstest::unique_email("signup");
        const std::string verifier = dstest::random_hex(56);
        auto r = signup({{"email", email},
                         {"password", "secret-123"},
                         {"data", json::object()},
                         {"gotrue_meta_security", json::object()},
                         {"code_challenge", dstest::pkce_challenge(verifier)},
                         {"code_challenge_method", "s256"}});
        EXPECT_STATUS(r, 200);
        json b = r.body_json();
        // The id sits under "user" when a session is returned and at top level when it is not.
        // Both branches fill it for the database checks below.
        std::string id;
        if (autoconfirm) {
            QVERIFY(b["access_token"].is_string());
            QCOMPARE(b["user"]["email"], json(email));
            id = b["user"]["id"];
            QVERIFY(api.sign_in(email, "secret-123").contains("access_token"));
        } else {
            // The user record at top level, no tokens, waiting for confirmation.
            QVERIFY(!b.contains("access_token"));
            QCOMPARE(b["email"], json(email));
            QVERIFY(b["confirmation_sent_at"].is_string());
            QVERIFY(b["email_confirmed_at"].is_null());
            QCOMPARE(b["identities"].size(), std::size_t(1));
            id = b["id"];
            // The password is the right one, so the refusal can only come from the missing
            // confirmation.
            auto in = api.send("POST", "/auth/v1/token?grant_type=password",
                               json{{"email", email}, {"password", "secret-123"}}.dump(),
                               api.auth_headers());
            EXPECT_STATUS(in, 400);
            QCOMPARE(in.body_json()["code"], json("email_not_confirmed"));
        }
        // Every new user gets a profile row.
        auto conn = dstest::db();
        pqxx::read_transaction tx(*conn);
        auto p = tx.exec_params("select plan from public.profiles where id = $1", id);
        QCOMPARE(p.size(), pqxx::result::size_type(1));
        QCOMPARE(p[0][0].as<std::string>(), std::string("free"));
        // The password is stored as a bcrypt hash only.
        auto pw = tx.exec_params("select encrypted_password from auth.users where id = $1", id);
        // rfind with position 0 looks only at the start of the string, which makes it a prefix
        // test.
        QVERIFY(pw[0][0].as<std::string>().rfind("$2a$", 0) == 0);
    }

    void existingAddress()
    {
        auto r = signup({{"email", env("VELMORA_DEMO_EMAIL")}, {"password", "another-1"}});
        if (autoconfirm) {
            EXPECT_STATUS(r, 422);
            QCOMPARE(r.body_json()["code"], json("user_already_exists"));
            return;
        }
        // Same answer as for a new address, so sign-up does not reveal who has an account.
        EXPECT_STATUS(r, 200);
        json b = r.body_json();
        // A new address gets one identity in this place, so the empty array is what marks an
        // address that is already taken.
        QCOMPARE(b["identities"], json::array());
        QVERIFY(!b.contains("access_token"));
        json real = api.sign_in(env("VELMORA_DEMO_EMAIL"), env("VELMORA_DEMO_PASSWORD"));
        // The id in the answer must not be that of the real account, or it would give away that
        // there is one.
        QVERIFY(b["id"] != real["user"]["id"]);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // One character more than the 72 bytes that bcrypt takes in. The row using it expects a
        // refusal, not a password cut short without notice.
        const QString long_pw(73, 'p');
        QTest::newRow("short password")
            << R"({"email":"a1@test.local","password":"12345"})" << 422 << "weak_password";
        QTest::newRow("password over 72")
            << QString::fromStdString(
                   json{{"email", "a2@test.local"}, {"password", long_pw.toStdString()}}.dump())
            << 400 << "validation_failed";
        QTest::newRow("no password")
            << R"({"email":"a3@test.local"})" << 400 << "validation_failed";
        QTest::newRow("bad address") << R"({"email":"not-an-address","password":"secret-123"})"
                                     << 400 << "validation_failed";
        // 43 characters is the shortest challenge PKCE permits, so its length is fine and the
        // missing method is what gets refused.
        QTest::newRow("challenge without method") << QString::fromStdString(json{
                                                         {"email", "a4@test.local"},
                                                         {"password", "secret-123"},
                                                         {"code_challenge",
                                                          std::string(43, 'c')}}.dump())
                                                  << 400 << "validation_failed";
        QTest::newRow("not json") << "[1,2" << 400 << "bad_json";
        // This does parse, unlike the row above, but it is not an object; both get the same code.
        QTest::newRow("array body") << "[]" << 400 << "bad_json";
    }
    void refusals()
    {
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        // Posts the text as it stands and not through signup(), which takes parsed JSON and could
        // not send the broken body.
        auto r = api.send("POST", "/auth/v1/signup", body.toStdString(), api.auth_headers());
        EXPECT_STATUS(r, status);
        json b = r.body_json();
        QCOMPARE(QString::fromStdString(b.value("code", "")), code);
        if (code == "weak_password")
            QCOMPARE(b["weak_password"]["reasons"], json::array({"length"}));
    }
};

QTEST_GUILESS_MAIN(TestSignup)
#include "tst_devstack_signup.moc"
