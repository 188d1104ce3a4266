// The one request path: which headers, target and timeout a request value gets for each service,
// and when a retry policy sends a request again.
#include "backend/backendrequest.h"

#include <QNetworkAccessManager>
#include <QTest>

using namespace velmora::backend;

using HeaderPairs = QList<QPair<QByteArray, QByteArray>>;

namespace {

// Serves both as the sender's public key and as the source of the expected apikey and fallback
// bearer values.
const QString kKey = QStringLiteral("anon.key.value");

// The base URL has a path of its own, so the expected targets prove that the service prefix is
// added after /base and does not replace it. The two timeouts differ, which lets a row show which
// one was picked.
RequestSender testSender()
{
    RequestSender::Setup setup;
    setup.base = QUrl(QStringLiteral("https://abc.example.co/base"));
    setup.publicKey = kKey;
    setup.version = QStringLiteral("1.2.3");
    setup.requestTimeout = std::chrono::milliseconds(60000);
    setup.functionTimeout = std::chrono::milliseconds(180000);
    return RequestSender(setup);
}

// Makes a response that counts as received. The case without an answer does not come through here:
// retryWaits leaves its response default-constructed instead.
HttpResponse answered(int status, HeaderList headers = {})
{
    HttpResponse response;
    response.received = true;
    response.status = status;
    response.headers = std::move(headers);
    return response;
}

} // namespace

// Nothing is sent or waited for here. The header tests inspect the QNetworkRequest that the sender
// builds, and the retry test passes the elapsed time in as a number and reads back the wait.
class TestBackendRequest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void headers_data();
    void headers();
    void callerHeadersWin();
    void retryWaits_data();
    void retryWaits();
};

void TestBackendRequest::headers_data()
{
    // The enum travels as an int and is cast back to Service in headers().
    QTest::addColumn<int>("service");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("bearer");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("timeout");
    // header name -> expected value; an empty value means "must be absent"
    QTest::addColumn<HeaderPairs>("expected");

    // Stands in Authorization when the request has no bearer. A user token replaces it there, but
    // apikey keeps the public key in both cases.
    const QByteArray keyBearer = "Bearer " + kKey.toUtf8();
    const QByteArray client = "velmora-desktop/1.2.3";
    QTest::newRow("auth, public key")
        << int(Service::Auth) << QByteArray("POST") << QByteArray()
        << "https://abc.example.co/base/auth/v1/token?grant_type=password" << 60000
        << HeaderPairs{{"apikey", kKey.toUtf8()},
                       {"Authorization", keyBearer},
                       {"X-Supabase-Api-Version", "2024-01-01"},
                       {"Content-Type", "application/json;charset=UTF-8"},
                       {"X-Client-Info", client},
                       {"Accept-Profile", ""},
                       {"Content-Profile", ""}};
    // Headers left out of a row's list are not checked, so this row names just the two that matter
    // for the token.
    QTest::newRow("auth, user token")
        << int(Service::Auth) << QByteArray("POST") << QByteArray("user-token")
        << "https://abc.example.co/base/auth/v1/token?grant_type=password" << 60000
        << HeaderPairs{{"apikey", kKey.toUtf8()}, {"Authorization", "Bearer user-token"}};
    // A read names its schema in Accept-Profile and has no Content-Type. The write row below is
    // the reverse: Content-Profile and a JSON content type.
    QTest::newRow("rest read")
        << int(Service::Rest) << QByteArray("GET") << QByteArray("user-token")
        << "https://abc.example.co/base/rest/v1/token?grant_type=password" << 60000
        << HeaderPairs{{"apikey", kKey.toUtf8()},    {"Authorization", "Bearer user-token"},
                       {"Accept-Profile", "public"}, {"Content-Profile", ""},
                       {"Content-Type", ""},         {"X-Supabase-Api-Version", ""},
                       {"X-Client-Info", client}};
    QTest::newRow("rest write") << int(Service::Rest) << QByteArray("PATCH") << QByteArray()
                                << "https://abc.example.co/base/rest/v1/token?grant_type=password"
                                << 60000
                                << HeaderPairs{{"Authorization", keyBearer},
                                               {"Accept-Profile", ""},
                                               {"Content-Profile", "public"},
                                               {"Content-Type", "application/json"}};
    // Functions get the longer timeout, 180000 ms against 60000 ms for the other services, and no
    // schema header.
    QTest::newRow("function")
        << int(Service::Functions) << QByteArray("POST") << QByteArray("user-token")
        << "https://abc.example.co/base/functions/v1/token?grant_type=password" << 180000
        << HeaderPairs{{"apikey", kKey.toUtf8()},
                       {"Authorization", "Bearer user-token"},
                       {"Content-Type", "application/json"},
                       {"Accept-Profile", ""},
                       {"X-Supabase-Api-Version", ""},
                       {"X-Client-Info", client}};
}

void TestBackendRequest::headers()
{
    QFETCH(int, service);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, bearer);
    QFETCH(QString, target);
    QFETCH(int, timeout);
    QFETCH(HeaderPairs, expected);

    // Path and query are the same for all rows, so the targets differ only in the service prefix,
    // such as /auth/v1 or /rest/v1.
    BackendRequest request;
    request.service = Service(service);
    request.method = method;
    request.path = QStringLiteral("/token");
    request.query = "grant_type=password";
    request.bearer = bearer;
    const QNetworkRequest built = testSender().networkRequest(request);

    QCOMPARE(built.url().toString(QUrl::FullyEncoded), target);
    QCOMPARE(built.transferTimeout(), timeout);
    // Redirects are followed only within the same scheme, host and port, so the key and the token
    // are not carried to another origin. The policy does not depend on the service, hence no
    // column for it.
    QCOMPARE(built.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
             int(QNetworkRequest::SameOriginRedirectPolicy));
    for (const auto& [name, value] : expected) {
        // rawHeader() gives an empty value both for a missing header and for an empty one, so
        // absence has to be asked with hasRawHeader().
        if (value.isEmpty())
            QVERIFY2(!built.hasRawHeader(name), name.constData());
        else
            QCOMPARE(built.rawHeader(name), value);
    }
}

void TestBackendRequest::callerHeadersWin()
{
    BackendRequest request;
    request.service = Service::Rest;
    request.method = "POST";
    request.path = QStringLiteral("/tasks");
    // The lower-case name is deliberate: it must displace the default Content-Type of a REST write
    // although the spelling differs.
    request.headers = {{"content-type", "text/csv"}, {"X-Client-Info", "custom/1"}};
    const QNetworkRequest built = testSender().networkRequest(request);
    QCOMPARE(built.rawHeader("Content-Type"), QByteArray("text/csv"));
    QCOMPARE(built.rawHeader("X-Client-Info"), QByteArray("custom/1"));
    // The list keeps names as they were stored, so both spellings are counted. A sum of 2 would
    // mean that the default was sent beside the caller's value.
    QCOMPARE(built.rawHeaderList().count("Content-Type") +
                 built.rawHeaderList().count("content-type"),
             1);
}

void TestBackendRequest::retryWaits_data()
{
    QTest::addColumn<QString>("policy");
    // Counts from 0: the value 0 asks for the wait before the first repetition.
    QTest::addColumn<int>("repetition");
    QTest::addColumn<int>("status"); // 0: no answer
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<qint64>("wait"); // -1: not sent again

    QTest::newRow("once: no answer") << "once" << 0 << 0 << QByteArray() << 0LL << -1LL;
    // The read waits double from one second: 1000, 2000 and 4000 ms for repetitions 0, 1 and 2.
    // Repetition 3 is refused, so a read is sent at most four times.
    QTest::newRow("read: no answer") << "read" << 0 << 0 << QByteArray() << 0LL << 1000LL;
    QTest::newRow("read: 503, second") << "read" << 1 << 503 << QByteArray() << 0LL << 2000LL;
    QTest::newRow("read: 520, third") << "read" << 2 << 520 << QByteArray() << 0LL << 4000LL;
    QTest::newRow("read: after three") << "read" << 3 << 503 << QByteArray() << 0LL << -1LL;
    QTest::newRow("read: 500 is final") << "read" << 0 << 500 << QByteArray() << 0LL << -1LL;
    QTest::newRow("read: 404 is final") << "read" << 0 << 404 << QByteArray() << 0LL << -1LL;
    // Retry-After is read as seconds and replaces the computed wait: 7 gives 7000 ms, not 1000.
    QTest::newRow("read: Retry-After") << "read" << 0 << 503 << QByteArray("7") << 0LL << 7000LL;
    // 3600 seconds would be 3600000 ms; the wait is cut to one minute.
    QTest::newRow("read: Retry-After capped")
        << "read" << 0 << 503 << QByteArray("3600") << 0LL << 60000LL;
    // An unreadable value counts as 0, so the request is repeated at once and does not fall back
    // to the usual 1000 ms.
    QTest::newRow("read: Retry-After unreadable")
        << "read" << 0 << 503 << QByteArray("soon") << 0LL << 0LL;
    // Refresh waits double from 200 ms, so repetition 3 gives 200 * 8 = 1600. Time limits them
    // where reads have a count, as the window rows show.
    QTest::newRow("refresh: no answer") << "refresh" << 0 << 0 << QByteArray() << 0LL << 200LL;
    QTest::newRow("refresh: 502, fourth") << "refresh" << 3 << 502 << QByteArray() << 0LL << 1600LL;
    QTest::newRow("refresh: 530") << "refresh" << 0 << 530 << QByteArray() << 0LL << 200LL;
    QTest::newRow("refresh: 505 is final") << "refresh" << 0 << 505 << QByteArray() << 0LL << -1LL;
    QTest::newRow("refresh: 400 is final") << "refresh" << 0 << 400 << QByteArray() << 0LL << -1LL;
    // Repetition 2 waits 800 ms. 29199 + 800 = 29999 stays below 30000 and is allowed; one
    // millisecond later the sum is exactly 30000 and the policy gives up.
    QTest::newRow("refresh: within the window")
        << "refresh" << 2 << 503 << QByteArray() << 29199LL << 800LL;
    QTest::newRow("refresh: past the window")
        << "refresh" << 2 << 503 << QByteArray() << 29200LL << -1LL;
    QTest::newRow("refresh: ignores Retry-After")
        << "refresh" << 0 << 503 << QByteArray("5") << 0LL << 200LL;
}

void TestBackendRequest::retryWaits()
{
    QFETCH(QString, policy);
    QFETCH(int, repetition);
    QFETCH(int, status);
    QFETCH(QByteArray, retryAfter);
    QFETCH(qint64, elapsedMs);
    QFETCH(qint64, wait);

    // A name other than these two gives the default policy, which the "once" row expects not to
    // repeat.
    const RetryPolicy retry = policy == QLatin1String("read")      ? RetryPolicy::restRead()
                              : policy == QLatin1String("refresh") ? RetryPolicy::authRefresh()
                                                                   : RetryPolicy();
    HttpResponse response;
    // With status 0 the response stays untouched, and the policy sees a request that got no
    // answer.
    if (status > 0) {
        HeaderList headers;
        // A null value means no header at all, so rows without Retry-After exercise the computed
        // waits.
        if (!retryAfter.isNull())
            headers.append({"Retry-After", retryAfter});
        response = answered(status, headers);
    }
    const std::optional<qint64> got = retry.waitBefore(repetition, response, elapsedMs);
    // No value becomes -1, which cannot be confused with 0, a real answer meaning "repeat at
    // once".
    QCOMPARE(got.value_or(-1), wait);
}

QTEST_GUILESS_MAIN(TestBackendRequest)
#include "tst_backendrequest.moc"
