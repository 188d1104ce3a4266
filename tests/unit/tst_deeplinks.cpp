#include "shell/deeplinkhandover.h"
#include "shell/deeplinkintake.h"
#include "shell/deeplinkurl.h"
#include "shell/hostservices.h"

#include <QJsonArray>
#include <QTest>

using namespace velmora::shell;

namespace {

class NoBrowser final : public UrlLauncher
{
public:
    std::optional<QString> launch(const QString&) override { return std::nullopt; }
};

const QStringList kSchemes{QStringLiteral("velmora")};

} // namespace

class TestDeepLinks : public QObject
{
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("href"); // empty: does not parse

        QTest::newRow("sign-in code") << "velmora://auth-callback?code=abc"
                                      << "velmora://auth-callback?code=abc";
        QTest::newRow("scheme lowered, host kept") << "VeLmOrA://Auth-Callback?Code=X"
                                                   << "velmora://Auth-Callback?Code=X";
        QTest::newRow("space in query")
            << "velmora://auth-callback?error_description=Access denied"
            << "velmora://auth-callback?error_description=Access%20denied";
        QTest::newRow("query specials") << "velmora://h?q=\"<>'`{}"
                                        << "velmora://h?q=%22%3C%3E'`{}";
        QTest::newRow("existing escapes kept") << "velmora://h?q=%20%zz"
                                               << "velmora://h?q=%20%zz";
        QTest::newRow("non-ASCII")
            << QString::fromUtf8("velmora://h?name=Zoë") << "velmora://h?name=Zo%C3%AB";
        QTest::newRow("fragment") << "velmora://h#a b`c"
                                  << "velmora://h#a%20b%60c";
        QTest::newRow("outer spaces and inner newline") << "  velmora://auth-\ncallback\t \r\n"
                                                        << "velmora://auth-callback";
        QTest::newRow("opaque path") << "velmora:auth-callback?x=1"
                                     << "velmora:auth-callback?x=1";
        QTest::newRow("credentials") << "velmora://us er:p@ss@host/p"
                                     << "velmora://us%20er:p%40ss@host/p";
        QTest::newRow("empty credentials") << "velmora://@host"
                                           << "velmora://host";
        QTest::newRow("dot segments") << "velmora://h:8080/a/../b/./c/%2e%2E/d"
                                      << "velmora://h:8080/b/d";
        QTest::newRow("path specials") << "velmora://h/a b?c"
                                       << "velmora://h/a%20b?c";
        QTest::newRow("port zero kept") << "velmora://h:0/"
                                        << "velmora://h:0/";
        QTest::newRow("port with leading zeros") << "velmora://h:00080"
                                                 << "velmora://h:80";
        QTest::newRow("ipv6") << "velmora://[0:0:0:0:0:0:0:1]/x"
                              << "velmora://[::1]/x";
        QTest::newRow("ipv4 in ipv6") << "velmora://[::FFFF:1.2.3.4]"
                                      << "velmora://[::ffff:102:304]";
        QTest::newRow("empty host") << "velmora:///path"
                                    << "velmora:///path";
        QTest::newRow("path that looks like a host") << "velmora:/.//p"
                                                     << "velmora:/.//p";
        QTest::newRow("percent in host") << "velmora://a%41b"
                                         << "velmora://a%41b";

        QTest::newRow("space in host") << "velmora://auth callback"
                                       << "";
        QTest::newRow("forbidden host character") << "velmora://a<b"
                                                  << "";
        QTest::newRow("credentials without host") << "velmora://user@"
                                                  << "";
        QTest::newRow("port too large") << "velmora://h:65536"
                                        << "";
        QTest::newRow("port not a number") << "velmora://h:8o"
                                           << "";
        QTest::newRow("two compressions") << "velmora://[1::2::3]"
                                          << "";
        QTest::newRow("unclosed bracket") << "velmora://[::1"
                                          << "";
        QTest::newRow("ipv4 part with leading zero") << "velmora://[::1.02.3.4]"
                                                     << "";
        QTest::newRow("no scheme") << "auth-callback?code=1"
                                   << "";
        QTest::newRow("scheme starts with digit") << "1velmora://x"
                                                  << "";
        // Web addresses, as open_external_url checks them.
        QTest::newRow("web address") << "https://velmora.com"
                                     << "https://velmora.com/";
        QTest::newRow("web address, every part")
            << "HTTPS://User:Pa ss@EXAMPLE.com:443/a\\b/../c d?e='f' g#h i"
            << "https://User:Pa%20ss@example.com/a/c%20d?e=%27f%27%20g#h%20i";
        QTest::newRow("backslashes and missing slashes") << "http:\\\\example.com\\x"
                                                         << "http://example.com/x";
        QTest::newRow("query only") << "https://h?q"
                                    << "https://h/?q";
        QTest::newRow("characters strict parsers refuse") << "https://h/a|b^{c}?%zz|`"
                                                          << "https://h/a|b^%7Bc%7D?%zz|`";
        QTest::newRow("international domain") << "https://B\u00fccher.de"
                                              << "https://xn--bcher-kva.de/";
        QTest::newRow("percent-encoded domain") << "https://b%C3%BCcher.DE"
                                                << "https://xn--bcher-kva.de/";
        QTest::newRow("empty labels") << "https://a..b/"
                                      << "https://a..b/";
        QTest::newRow("ipv4 in octal") << "http://0300.0250.0.1"
                                       << "http://192.168.0.1/";
        QTest::newRow("ipv4 as one number") << "http://4294967295"
                                            << "http://255.255.255.255/";
        QTest::newRow("ipv4 with a trailing dot") << "http://1.2.3.4./"
                                                  << "http://1.2.3.4/";
        QTest::newRow("default ports dropped") << "ws://h:80/"
                                               << "ws://h/";
        QTest::newRow("other port kept") << "wss://h:80/"
                                         << "wss://h:80/";
        QTest::newRow("ftp default port") << "ftp://h:21/x"
                                          << "ftp://h/x";
        QTest::newRow("ipv4 part too large") << "http://192.168.0.257"
                                             << "";
        QTest::newRow("ipv4 number too large") << "http://4294967296"
                                               << "";
        QTest::newRow("ends in a bad number") << "http://foo.09"
                                              << "";
        QTest::newRow("forbidden domain character") << "https://ex%00ample.com"
                                                    << "";
        QTest::newRow("malformed UTF-8 in the host") << "https://%F0%9F/"
                                                     << "";
        QTest::newRow("web address without host") << "https:///"
                                                  << "";
        QTest::newRow("file scheme") << "file:///etc/passwd"
                                     << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("only spaces") << "   "
                                     << "";
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, href);
        const std::optional<ParsedUrl> url = parseAbsoluteUrl(text);
        if (href.isEmpty()) {
            QVERIFY2(!url, qPrintable(url ? url->href : QString()));
            return;
        }
        QVERIFY(url);
        QCOMPARE(url->href, href);
        QCOMPARE(url->scheme, urlSchemeOf(text).value_or(QString()));
        // Written out again, the URL parses to itself.
        QCOMPARE(parseAbsoluteUrl(url->href)->href, href);
    }

    void intake_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("current"); // empty: none

        const QString program = QStringLiteral("/opt/velmora/velmora");
        QTest::newRow("none") << QStringList{program} << QString();
        QTest::newRow("one link") << QStringList{program, "velmora://auth-callback?code=abc"}
                                  << "velmora://auth-callback?code=abc";
        QTest::newRow("scheme in capitals")
            << QStringList{program, "VELMORA://auth-callback"} << "velmora://auth-callback";
        QTest::newRow("other scheme") << QStringList{program, "mailto:a@velmora.com"} << QString();
        QTest::newRow("web address") << QStringList{program, "https://velmora.com"} << QString();
        QTest::newRow("not a URL") << QStringList{program, "auth-callback"} << QString();
        QTest::newRow("broken link") << QStringList{program, "velmora://a b"} << QString();
        QTest::newRow("two arguments")
            << QStringList{program, "velmora://auth-callback?code=abc", "--x"} << QString();
        QTest::newRow("two links")
            << QStringList{program, "velmora://a", "velmora://b"} << QString();
    }
    void intake()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, current);
        HostServices host(kSchemes, std::make_unique<NoBrowser>());
        const std::optional<QString> taken = host.deepLinks().intake(arguments);
        const std::optional<QStringList> list = QCoro::waitFor(getCurrentDeepLink(host.bridge()));
        if (current.isEmpty()) {
            QVERIFY(!taken);
            QVERIFY(!list);
            const HostResult raw =
                QCoro::waitFor(host.bridge().callHost(QStringLiteral("get_current_deep_link")));
            QVERIFY(raw.ok());
            QVERIFY(raw.value.isNull());
        } else {
            QCOMPARE(taken, current);
            QCOMPARE(list, QStringList{current});
        }
    }

    void linkAtStartIsKeptButNeverAnnounced()
    {
        HostServices host(kSchemes, std::make_unique<NoBrowser>());
        const QString link = QStringLiteral("velmora://auth-callback?code=abc");
        host.deepLinks().intake({QStringLiteral("velmora"), link});
        QList<QStringList> received;
        const Listening sub = QCoro::waitFor(subscribeDeepLinks(
            host.bridge(), [&](const QStringList& links) { received << links; }));
        QVERIFY(sub.ok());
        QCoreApplication::processEvents();
        QVERIFY(received.isEmpty());
        QCOMPARE(QCoro::waitFor(getCurrentDeepLink(host.bridge())), QStringList{link});
    }

    void deliveryReachesTheSubscriber()
    {
        HostServices host(kSchemes, std::make_unique<NoBrowser>());
        QList<QStringList> received;
        const Listening sub = QCoro::waitFor(subscribeDeepLinks(
            host.bridge(), [&](const QStringList& links) { received << links; }));

        QList<QStringList> receivedToo; // the form that does not wait
        const Listening other = subscribeDeepLinksNow(
            host.bridge(), [&](const QStringList& links) { receivedToo << links; });
        QVERIFY(other.ok());

        const QString link = QStringLiteral("velmora://auth-callback?error=access_denied");
        QVERIFY(host.deepLinks().deliver(link));
        QCOMPARE(received, QList<QStringList>{{link}});
        QCOMPARE(receivedToo, received);
        other.unlisten();

        // Not ours: ignored, the current link stays.
        QVERIFY(!host.deepLinks().deliver(QStringLiteral("https://velmora.com")));
        QCOMPARE(received.size(), 1);
        QCOMPARE(host.deepLinks().state().current(), QStringList{link});

        // A later link replaces the current one.
        QVERIFY(host.deepLinks().deliver(QStringLiteral("VELMORA://auth-callback?code=2")));
        QCOMPARE(received.last(), QStringList{QStringLiteral("velmora://auth-callback?code=2")});
        QCOMPARE(host.deepLinks().state().current(),
                 QStringList{QStringLiteral("velmora://auth-callback?code=2")});

        sub.unlisten();
        QVERIFY(host.deepLinks().deliver(link));
        QCOMPARE(received.size(), 2);
    }

    void handoverMessages_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");

        const QByteArray whole = encodeHandover(QStringLiteral("velmora://a?é"));
        QTest::newRow("whole") << whole << int(HandoverDecoding::Complete)
                               << QString::fromUtf8("velmora://a?é");
        QTest::newRow("empty text")
            << encodeHandover(QString()) << int(HandoverDecoding::Complete) << QString();
        QTest::newRow("nothing yet")
            << QByteArray() << int(HandoverDecoding::NeedMore) << QString();
        QTest::newRow("half the header")
            << whole.left(5) << int(HandoverDecoding::NeedMore) << QString();
        QTest::newRow("text cut short")
            << whole.chopped(1) << int(HandoverDecoding::NeedMore) << QString();
        QTest::newRow("wrong magic")
            << QByteArray("GET / HTTP/1.1\r\n") << int(HandoverDecoding::Invalid) << QString();
        QTest::newRow("wrong first byte")
            << QByteArray("X") << int(HandoverDecoding::Invalid) << QString();
        QTest::newRow("trailing bytes")
            << whole + 'x' << int(HandoverDecoding::Invalid) << QString();
        QTest::newRow("length too large")
            << QByteArray("VLNK\x7f\xff\xff\xff", 8) << int(HandoverDecoding::Invalid) << QString();
        QTest::newRow("not UTF-8") << QByteArray("VLNK\0\0\0\2\xc3\x28", 10)
                                   << int(HandoverDecoding::Invalid) << QString();
    }
    void handoverMessages()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QFETCH(QString, text);
        const HandoverDecoding decoded = decodeHandover(bytes);
        QCOMPARE(int(decoded.status), status);
        QCOMPARE(decoded.text, text);
    }

    void handoverRefusesTextsTooLong()
    {
        QVERIFY(encodeHandover(QString(kMaxHandoverText + 1, u'a')).isEmpty());
        QVERIFY(!encodeHandover(QString(kMaxHandoverText, u'a')).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDeepLinks)
#include "tst_deeplinks.moc"
