// Keys and tokens, and the functions relay, without a database.
#include "crypto.h"
#include "functions.h"
#include "jwt.h"
#include "settings.h"
#include "support/devstack/support.h"

#include <thread>

using devstack::jwt::Status;
using nlohmann::json;

// Covers signing and verifying tokens, sealing secrets under a key, and the relay in front of a
// function. The token tests build good, altered and forged tokens and pass verify a fixed time, so
// their results don't depend on the clock. The relay test puts a stub handler behind
// function_relay on a real local HTTP server in a second thread and reads the answers as a client
// would. Each _data slot fills the table for the slot it is named after.
class TestKeys : public QObject
{
    Q_OBJECT

private slots:
    void committedAnonKeyMatchesDefaultSecret()
    {
        const std::string key = devstack::jwt::anon_key(devstack::kDefaultJwtSecret);
        QCOMPARE(QString::fromStdString(key), QStringLiteral(VELMORA_COMMITTED_ANON_KEY));
        QCOMPARE(key.size(), std::size_t(208));
        // The last argument is the moment to verify at, in seconds. A key whose exp lay before
        // 1800000000 would come back as expired here.
        auto v = devstack::jwt::verify(key, devstack::kDefaultJwtSecret, 1800000000);
        QCOMPARE(int(v.status), int(Status::ok));
        QCOMPARE(QString::fromStdString(v.claims["role"]), QStringLiteral("anon"));
    }

    void anonKeyFollowsTheSecret()
    {
        const std::string other(40, 'x');
        QVERIFY(devstack::jwt::anon_key(other) !=
                devstack::jwt::anon_key(devstack::kDefaultJwtSecret));
    }

    void verify_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("status");
        const std::string secret = devstack::kDefaultJwtSecret;
        const json claims = {{"sub", "u"}, {"role", "authenticated"}, {"exp", 2000}};
        const std::string good = devstack::jwt::sign(claims, secret);
        std::string tampered = good;
        // Position 3 after the dot is the payload's third character. JSON starting with {" and a
        // letter encodes to "eyJ", so J becomes K: still valid base64url, which leaves the
        // signature as the thing that fails.
        tampered[good.find('.') + 3] ^= 1;
        // Only the header is swapped; payload and signature stay, so there are still three parts.
        // The old signature no longer fits either, yet malformed is expected: the header's verdict
        // comes before the signature's.
        const std::string none_alg = devstack::crypto::base64url(R"({"alg":"none"})") + "." +
                                     good.substr(good.find('.') + 1);
        auto q = [](const std::string& s) { return QString::fromStdString(s); };
        QTest::newRow("valid") << q(good) << int(Status::ok);
        QTest::newRow("tampered payload") << q(tampered) << int(Status::bad_signature);
        QTest::newRow("other secret")
            << q(devstack::jwt::sign(claims, std::string(40, 'y'))) << int(Status::bad_signature);
        QTest::newRow("expired") << q(devstack::jwt::sign({{"exp", 999}}, secret))
                                 << int(Status::expired);
        QTest::newRow("exp not a number")
            << q(devstack::jwt::sign({{"exp", "later"}}, secret)) << int(Status::malformed);
        QTest::newRow("alg none") << q(none_alg) << int(Status::malformed);
        QTest::newRow("two parts") << q("abc.def") << int(Status::malformed);
        QTest::newRow("garbage") << q("a.b.c") << int(Status::malformed);
        QTest::newRow("empty") << QString() << int(Status::malformed);
    }
    void verify()
    {
        QFETCH(QString, token);
        QFETCH(int, status);
        // The clock stands at 1000 for each row, so exp 2000 is still ahead and exp 999 has just
        // passed.
        auto v = devstack::jwt::verify(token.toStdString(), devstack::kDefaultJwtSecret, 1000);
        QCOMPARE(int(v.status), status);
    }

    void sealedTokensOpenOnlyWithTheirKey()
    {
        const std::string sealed = devstack::crypto::seal("key one", "refresh-token-123");
        QCOMPARE(devstack::crypto::unseal("key one", sealed).value_or(""),
                 std::string("refresh-token-123"));
        QVERIFY(!devstack::crypto::unseal("key two", sealed));
        std::string broken = sealed;
        // Picks whichever of A and B is not already there, so the text is sure to change. Flipping
        // to a fixed letter would sometimes change nothing.
        broken[5] = broken[5] == 'A' ? 'B' : 'A';
        QVERIFY(!devstack::crypto::unseal("key one", broken));
        QVERIFY(sealed.find("refresh-token") == std::string::npos);
    }

    void relay_data()
    {
        QTest::addColumn<QString>("auth");
        QTest::addColumn<bool>("crash");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("relayError");
        // There is no exp claim, and the "answer" row still expects 200: a token without one is
        // let through.
        const std::string user = devstack::jwt::sign({{"sub", "u"}, {"role", "authenticated"}},
                                                     devstack::kDefaultJwtSecret);
        QTest::newRow("answer") << QString::fromStdString(user) << false << 200 << false;
        QTest::newRow("crash") << QString::fromStdString(user) << true << 500 << true;
        QTest::newRow("no token") << QString() << false << 401 << false;
        // Well formed and with the right role, so the foreign secret is the only ground for the
        // 401.
        QTest::newRow("forged") << QString::fromStdString(dstest::sign_token(
                                       {{"role", "authenticated"}}, std::string(40, 'z')))
                                << false << 401 << false;
    }
    void relay()
    {
        QFETCH(QString, auth);
        QFETCH(bool, crash);
        QFETCH(int, status);
        QFETCH(bool, relayError);
        httplib::Server server;
        server.Post("/functions/v1/f",
                    devstack::function_relay(
                        devstack::kDefaultJwtSecret,
                        [crash](const httplib::Request&, httplib::Response& res, const json&) {
                            if (crash)
                                throw std::runtime_error("boom");
                            res.set_content(R"({"reply":"hi"})", "application/json");
                        }));
        devstack::install_cors_and_fallback(server);
        // The port is bound before the thread starts, so its number is known and requests can
        // already connect while the thread gets going.
        const int port = server.bind_to_any_port("127.0.0.1");
        std::thread t([&server] { server.listen_after_bind(); });
        dstest::Api api("http://127.0.0.1:" + std::to_string(port), "unused");
        httplib::Headers h;
        if (!auth.isEmpty())
            h.emplace("Authorization", "Bearer " + auth.toStdString());
        auto r = api.send("POST", "/functions/v1/f", "{}", h);
        auto pre = api.send("OPTIONS", "/functions/v1/f", "");
        auto missing = api.send("POST", "/functions/v1/nope", "{}", h);
        // All requests are done before the server stops, and the checks wait until after join. A
        // failing check returns from the slot at once, and destroying a thread that is still
        // joinable would end the whole program.
        server.stop();
        t.join();
        EXPECT_STATUS(r, status);
        // The header sets a crash inside the function (500) apart from a refusal by the relay
        // itself (401), which must not carry it.
        QCOMPARE(r.header("x-relay-error") == "true", relayError);
        QCOMPARE(QString::fromStdString(r.header("Access-Control-Allow-Origin")),
                 QStringLiteral("*"));
        EXPECT_STATUS(pre, 200);
        QCOMPARE(QString::fromStdString(pre.header("Access-Control-Allow-Headers")),
                 QStringLiteral("authorization, x-client-info, apikey, content-type"));
        EXPECT_STATUS(missing, 404);
    }
};

QTEST_GUILESS_MAIN(TestKeys)
#include "tst_devstack_keys.moc"
