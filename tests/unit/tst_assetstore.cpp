/*
 * Exercises the path of a stored document from the embedded table to its users: Brotli decoding,
 * lookup by URL, replies through Qt's network classes, and pictures decoded on request or ahead of
 * time. Most checks build a small Fixture table, put an AssetStore over it and ask through
 * serveResource, the network manager or the image provider. Others read the table built into the
 * program and compare it with the files in the assets folder. The table holds bare pointers, so a
 * Fixture has to outlive the store and whatever reads from it. Qt Test runs the slots in the order
 * they are declared, which the first one depends on.
 */
#include "shell/assetimageprovider.h"
#include "shell/assetstore.h"
#include "shell/resourcenetwork.h"
#include "shell/resourceorigin.h"
#include "ui/style/theme.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <brotli/encode.h>
#include <deque>
#include <memory>
#include <string>
#include <vector>

using namespace velmora::shell;

namespace {

std::vector<unsigned char> compress(const QByteArray& plain)
{
    // The size goes in as the room available and comes back as the length written, so the buffer
    // starts at the worst case plus 16 bytes and is cut down afterwards.
    size_t size = BrotliEncoderMaxCompressedSize(size_t(plain.size())) + 16;
    std::vector<unsigned char> out(size);
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, size_t(plain.size()),
                          reinterpret_cast<const uint8_t*>(plain.constData()), &size, out.data());
    out.resize(size);
    return out;
}

// A small table that owns its keys and streams.
struct Fixture
{
    // Deques keep their elements in place when more are appended, so the pointers in the table
    // stay valid. In a vector, growth would move short strings and leave their c_str() pointers
    // dangling. Moving a Fixture keeps the pointers good too, but a copy's table would still point
    // into the original.
    std::deque<std::string> keys;
    std::deque<std::vector<unsigned char>> streams;
    std::vector<EmbeddedAsset> table;

    void add(const QByteArray& key, const std::vector<unsigned char>& stream)
    {
        keys.emplace_back(key.toStdString());
        streams.push_back(stream);
        // The pointers are taken from the stored elements, not from the arguments, which may be
        // temporaries. The members after the size are left at their defaults; tests that need them
        // push their own entry.
        table.push_back({keys.back().c_str(), streams.back().data(), streams.back().size()});
    }
    void add(const QByteArray& key, const QByteArray& plain) { add(key, compress(plain)); }
};

const QByteArray kIndex = "<!DOCTYPE html><html><body><div id=\"root\"></div></body></html>";
// The eight signature bytes followed by zeros are enough to be served as a PNG, but they are not a
// picture that can be decoded.
const QByteArray kPng = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, '\0');

Fixture makeFixture(bool withIndex)
{
    Fixture f;
    // Without this entry, a path that matches nothing has no document to fall back on, which is
    // how the 500 answer is reached.
    if (withIndex)
        f.add("/index.html", kIndex);
    f.add("/assets/app.js", "console.log('app');");
    f.add("/assets/my-pic.png", kPng);
    f.add("/lumo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    f.add("/docs.html", "<p>docs</p>");
    f.add("/guide/index.html", "  <TITLE>guide</TITLE>");
    f.add("/notes.html", "notes page");
    f.add("/data.txt", "plain words");
    f.add("/page.js", "<html>not a script</html>");
    f.add("/config.json", "{\"a\":1}");
    f.add("/archive", "no dot at all");
    f.add(QByteArray("/\xEF\xBF\xBD.txt"), "replacement");
    f.add("/caf\xC3\xA9.css", "body{}");
    // Half a stream can't be decoded to its end. The key /notes therefore exists but yields
    // nothing, while /notes.html above is intact.
    std::vector<unsigned char> corrupt = compress("would be notes");
    corrupt.resize(corrupt.size() / 2);
    f.add("/notes", corrupt);
    f.add("/garbage.css", std::vector<unsigned char>{0xff, 0xff, 0xff, 0xff, 0x00, 0x13});
    return f;
}

// The image-format plugins mapped into this process (Linux only; empty elsewhere).
QStringList formatPluginsMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    QStringList found;
    if (!maps.open(QIODevice::ReadOnly))
        return found;
    // Files under /proc report a size of 0, so the content is read in one go instead of looping
    // until the end. A library is mapped in several segments, each with its own line, hence the
    // check for duplicates.
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype at = line.indexOf("/imageformats/");
        if (at >= 0 && !found.contains(QString::fromUtf8(line.mid(at))))
            found << QString::fromUtf8(line.mid(at));
    }
    return found;
}

QByteArray pngOf(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage of a given size has undefined pixels, so it must be filled before it is saved.
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestAssetStore : public QObject
{
    Q_OBJECT
private slots:
    // First, while nothing else has decoded a picture in this process: the image provider decodes
    // a stored picture without loading any format plugin (guessing the format would load them all).
    void imageProviderLoadsNoFormatPlugin()
    {
        if (!QFile::exists(QStringLiteral("/proc/self/maps")))
            QSKIP("needs /proc/self/maps");
        // The list must be empty beforehand, or the same check after decoding would prove nothing.
        // A slot placed above this one that decodes a picture could break it.
        QCOMPARE(formatPluginsMapped(), QStringList());
        AssetImageProvider provider(AssetStore::embedded());
        QSize size;
        // The id has no leading slash, although the keys in the table do. An invalid QSize asks
        // for the picture at its own size.
        const QImage image =
            provider.requestImage(QStringLiteral("assets/master-CDJwhBoJ@64.png"), &size, QSize());
        QCOMPARE(image.size(), QSize(64, 64));
        QCOMPARE(size, QSize(64, 64));
        QCOMPARE(formatPluginsMapped(), QStringList());
    }

    void imageProviderSizes_data()
    {
        QTest::addColumn<QSize>("requested");
        // A side of 0 is open and follows from the other one: a width of 10 gives 20 * 10 / 40 = 5
        // rows. With both sides set, the smaller factor wins: a box of 30 x 2 allows 0.75 and 0.1,
        // so the result is 4 x 2. A width of 1 would give half a row, which is raised to 1 so that
        // the picture is not empty.
        QTest::addColumn<QSize>("expected");
        // The picture is 40 x 20.
        const struct
        {
            const char* name;
            QSize requested;
            QSize expected;
        } cases[] = {
            {"its own size", QSize(), QSize(40, 20)},
            {"a width", QSize(10, 0), QSize(10, 5)},
            {"a height", QSize(0, 4), QSize(8, 4)},
            {"a box: fits, keeping the ratio", QSize(20, 20), QSize(20, 10)},
            {"a tall box", QSize(30, 2), QSize(4, 2)},
            {"larger: never scaled up", QSize(80, 80), QSize(40, 20)},
            {"a width below one pixel's worth", QSize(1, 0), QSize(1, 1)},
        };
        // Decoded when asked for, and decoded ahead then scaled when asked for: the same answer.
        for (const char* how : {"on request", "prefetched"}) {
            for (const auto& c : cases) {
                // The test slot reads the end of this row name to decide whether to prefetch, so
                // the name must keep ending in the value of how.
                QTest::addRow("%s, %s", c.name, how) << c.requested << c.expected;
            }
        }
    }

    void imageProviderSizes()
    {
        QFETCH(QSize, requested);
        QFETCH(QSize, expected);
        const bool prefetched = QByteArray(QTest::currentDataTag()).endsWith("prefetched");
        // Declared first and so destroyed last: the store and the provider work on bytes that this
        // object owns.
        Fixture f;
        f.add("/assets/wide.png", pngOf(QSize(40, 20)));
        const AssetStore store(f.table);
        AssetImageProvider provider(store);
        // prefetch takes the table key with its slash, while requestImage takes the id without it.
        // The size has to be the one requested later for the early result to be used.
        if (prefetched)
            provider.prefetch({{"/assets/wide.png", requested}});
        QSize size;
        const QImage image =
            provider.requestImage(QStringLiteral("assets/wide.png"), &size, requested);
        QCOMPARE(image.size(), expected);
        // The size handed back is that of the stored picture, whatever size was requested.
        QCOMPARE(size, QSize(40, 20));
        QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::red));
        // The counters show which way the picture came, since both ways give the same image.
        // Exactly one of them may be 1, so an early result must not be decoded a second time.
        QCOMPARE(provider.prefetchUse().served, prefetched ? 1 : 0);
        QCOMPARE(provider.prefetchUse().decodedOnRequest, prefetched ? 0 : 1);
    }

    // Asked for at once, while the worker may still be decoding them: each request waits for the
    // early decode instead of decoding again and is served once; a request at another size, and
    // what does not decode, are decoded when asked, as without the early decode.
    void imageProviderPrefetch()
    {
        Fixture f;
        f.add("/assets/a.png", pngOf(QSize(40, 20)));
        f.add("/assets/b.png", pngOf(QSize(8, 8)));
        // The first 60 bytes hold the signature (8) and the header chunk (25) but not the whole
        // picture, so the dimensions can be read while decoding still fails.
        f.add("/assets/cut.png", pngOf(QSize(40, 20)).left(60));
        const AssetStore store(f.table);
        AssetImageProvider provider(store);
        provider.prefetch({{"/assets/a.png", QSize(20, 0)},
                           {"/assets/cut.png", QSize()},
                           {"/assets/missing.png", QSize()},
                           {"/assets/b.png", QSize()}});
        QSize size;
        // The last picture in the prefetch list is asked for first, when its decode has most
        // likely not finished.
        QCOMPARE(provider.requestImage(QStringLiteral("assets/b.png"), &size, QSize()).size(),
                 QSize(8, 8));
        QCOMPARE(size, QSize(8, 8));
        // A failed early decode is not handed out as a result. The request tries again, gets a
        // null image and counts as decoded on request.
        QCOMPARE(provider.requestImage(QStringLiteral("assets/cut.png"), &size, QSize()), QImage());
        QCOMPARE(provider.requestImage(QStringLiteral("assets/missing.png"), &size, QSize()),
                 QImage());
        QCOMPARE(provider.requestImage(QStringLiteral("assets/a.png"), &size, QSize(10, 0)).size(),
                 QSize(10, 5));
        AssetImageProvider::PrefetchUse use = provider.prefetchUse();
        // So far b.png was served from the early decode, while cut.png, missing.png and a.png at
        // width 10 make up the three decoded on request.
        QCOMPARE(use.served, 1);
        QCOMPARE(use.unused, 1); // a.png at 20 px, not asked for yet
        QCOMPARE(use.decodedOnRequest, 3);
        // Served once: a second request decodes afresh, to the same picture.
        for (int i = 0; i < 2; ++i) {
            // The first pass takes the waiting 20-pixel result, raising served from 1 to 2 and
            // bringing unused to 0. The second finds none left and raises decodedOnRequest from 3
            // to 4.
            QCOMPARE(
                provider.requestImage(QStringLiteral("assets/a.png"), &size, QSize(20, 0)).size(),
                QSize(20, 10));
            QCOMPARE(size, QSize(40, 20));
        }
        use = provider.prefetchUse();
        QCOMPARE(use.served, 2);
        QCOMPARE(use.unused, 0);
        QCOMPARE(use.decodedOnRequest, 4);
    }

    void imageProviderRefuses_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("not stored") << "assets/missing.png";
        QTest::newRow("not a PNG by name") << "data.txt";
        // This entry decompresses without trouble, so the refusal has to come from the picture
        // decoder and not from the store.
        QTest::newRow("PNG by name, not by content") << "assets/fake.png";
        QTest::newRow("a cut PNG") << "assets/cut.png";
        QTest::newRow("empty") << "";
    }

    void imageProviderRefuses()
    {
        QFETCH(QString, id);
        Fixture f;
        f.add("/data.txt", "plain words");
        f.add("/assets/fake.png", "plain words");
        f.add("/assets/cut.png", pngOf(QSize(40, 20)).left(60));
        const AssetStore store(f.table);
        AssetImageProvider provider(store);
        QSize size;
        // A null image is the sign of refusal. The requested size is a valid one, so it can't be
        // the cause.
        QVERIFY(provider.requestImage(id, &size, QSize(10, 10)).isNull());
    }

    void serves_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");

        const QString o = QStringLiteral("corvel://localhost");
        QTest::newRow("empty path") << o << kIndex << QByteArray("text/html");
        QTest::newRow("slash") << o + "/" << kIndex << QByteArray("text/html");
        // The key is what stands before the first ? or #, here /assets/app.js.
        QTest::newRow("query and fragment cut")
            << o + "/assets/app.js?v=1#top" << QByteArray("console.log('app');")
            << QByteArray("text/javascript");
        // The ? stands behind the # and so belongs to the fragment. Cutting only at the ? would
        // leave /data.txt#x, which is not a key.
        QTest::newRow("fragment before query")
            << o + "/data.txt#x?y" << QByteArray("plain words") << QByteArray("text/plain");
        QTest::newRow("trailing slash removed")
            << o + "/assets/app.js/" << QByteArray("console.log('app');")
            << QByteArray("text/javascript");
        // A path without a match is answered with status 200 and /index.html, even when it names a
        // picture. Tests that expect a certain document must therefore look at more than the
        // status.
        QTest::newRow("missing image gives entry document")
            << o + "/assets/missing.png" << kIndex << QByteArray("text/html");
        QTest::newRow("unknown route gives entry document")
            << o + "/settings" << kIndex << QByteArray("text/html");
        QTest::newRow("keys are case-sensitive")
            << o + "/Assets/my-pic.png" << kIndex << QByteArray("text/html");
        // %2D is a hyphen; the path is decoded before the lookup, giving /assets/my-pic.png.
        QTest::newRow("percent-encoded hyphen")
            << o + "/assets/my%2Dpic.png" << kPng << QByteArray("image/png");
        // This content is markup as well, yet the type follows the .svg name, unlike the HTML
        // stored as page.js further down.
        QTest::newRow("svg by name, content not sniffed")
            << o + "/lumo.svg" << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>")
            << QByteArray("image/svg+xml");
        QTest::newRow(".html candidate")
            << o + "/docs" << QByteArray("<p>docs</p>") << QByteArray("text/html");
        QTest::newRow("/index.html candidate")
            << o + "/guide" << QByteArray("  <TITLE>guide</TITLE>") << QByteArray("text/html");
        QTest::newRow("corrupt stream falls through to next candidate")
            << o + "/notes" << QByteArray("notes page") << QByteArray("text/html");
        QTest::newRow("corrupt stream without other candidate")
            << o + "/garbage.css" << kIndex << QByteArray("text/html");
        QTest::newRow("markup sniffed over the name")
            << o + "/page.js" << QByteArray("<html>not a script</html>") << QByteArray("text/html");
        QTest::newRow("json by name")
            << o + "/config.json" << QByteArray("{\"a\":1}") << QByteArray("application/json");
        QTest::newRow("no dot gives text/html")
            << o + "/archive" << QByteArray("no dot at all") << QByteArray("text/html");
        // The byte FF is never valid in UTF-8, so decoding puts U+FFFD in its place. The fixture's
        // key holds that character as EF BF BD and therefore matches.
        QTest::newRow("bad UTF-8 becomes U+FFFD")
            << o + "/%FF.txt" << QByteArray("replacement") << QByteArray("text/plain");
        QTest::newRow("percent-encoded UTF-8")
            << o + "/caf%C3%A9.css" << QByteArray("body{}") << QByteArray("text/css");
        // %5C decodes to a backslash, which is treated like a slash, so the key becomes
        // /assets/app.js.
        QTest::newRow("backslash is a separator")
            << o + "/assets%5Capp.js" << QByteArray("console.log('app');")
            << QByteArray("text/javascript");
    }

    void serves()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        const Fixture fixture = makeFixture(true);
        const AssetStore store(fixture.table);
        const ResourceResponse r = serveResource(store, url);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, body);
        QCOMPARE(r.header("Content-Type"), type);
        QCOMPARE(r.header("Access-Control-Allow-Origin"), QByteArray("corvel://localhost"));
        // The count catches an additional header, which the two comparisons above would not
        // notice.
        QCOMPARE(r.headers.size(), 2);
    }

    void answers500WhenNothingMatches()
    {
        const Fixture fixture = makeFixture(false);
        const AssetStore store(fixture.table);
        // With no entry document stored, the fallback fails too. The message names the path
        // without its outer slashes: /x/y/ becomes x/y.
        const ResourceResponse r = serveResource(store, QStringLiteral("corvel://localhost/x/y/"));
        QCOMPARE(r.status, 500);
        QCOMPARE(r.header("Content-Type"), QByteArray("text/plain"));
        QCOMPARE(r.header("Access-Control-Allow-Origin"), QByteArray("corvel://localhost"));
        QCOMPARE(r.body, QByteArray("asset not found: x/y"));
        // The store itself still answers its documents.
        QCOMPARE(serveResource(store, QStringLiteral("corvel://localhost/data.txt")).status, 200);
    }

    void engineRequestsOnlyReachTheOrigin_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("stored");

        QTest::newRow("the origin") << "corvel://localhost/docs" << true;
        // Host names don't depend on case, and QUrl lowers them while parsing.
        QTest::newRow("host in capitals") << "corvel://LOCALHOST/docs" << true;
        QTest::newRow("another host") << "corvel://example.com/docs" << false;
        QTest::newRow("a host that ends in localhost") << "corvel://evil-localhost/docs" << false;
        // The host matches here, but a port makes it a different origin. User information in the
        // next row is refused in the same way.
        QTest::newRow("a port") << "corvel://localhost:8080/docs" << false;
        QTest::newRow("user information") << "corvel://user@localhost/docs" << false;
        QTest::newRow("no host") << "corvel:///docs" << false;
    }

    void engineRequestsOnlyReachTheOrigin()
    {
        QFETCH(QString, url);
        QFETCH(bool, stored);
        const Fixture fixture = makeFixture(true);
        const AssetStore store(fixture.table);
        ResourceNetworkAccessManager network(store);
        // The caller owns the reply that get() returns. It is declared after the manager and so is
        // deleted before it.
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(url))));
        // The spy is connected after get() has returned, so the reply must not emit finished from
        // within that call; otherwise the wait below would run into its ten seconds.
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        const QByteArray body = reply->readAll();
        if (stored) {
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(body, QByteArray("<p>docs</p>"));
        } else {
            QCOMPARE(reply->error(), QNetworkReply::ContentNotFoundError);
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
            // The refusal must carry neither the requested document nor the entry document that
            // unknown paths get within the origin.
            QVERIFY(!body.contains("docs</p>"));
            QVERIFY(!body.contains("<!DOCTYPE"));
        }
    }

    void decodesAcrossManyWindows()
    {
        QByteArray big;
        // Changing numbers keep the text from shrinking to almost nothing, which the length check
        // below needs. The loop ends near i = 31,000, so the product stays well within an int.
        for (int i = 0; big.size() < 300'000; ++i)
            big += QByteArray::number(i * 7919) + ',';
        const auto stream = compress(big);
        QVERIFY(stream.size() > 4096); // more than one input window
        QCOMPARE(brotliDecompress(stream), std::optional<QByteArray>(big));
        // The stream is complete before the added byte, yet the whole input is refused. Empty
        // input is refused as well, because even an empty text has a stream of its own.
        auto trailing = stream;
        trailing.push_back(0);
        QVERIFY(!brotliDecompress(trailing));
        QVERIFY(!brotliDecompress({}));
    }

    void decodeOfKnownSize_data()
    {
        QTest::addColumn<int>("stated"); // the length given, against the true one
        QTest::addColumn<bool>("trailingByte");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("exact") << 0 << false << true;
        QTest::newRow("one short") << -1 << false << false;
        QTest::newRow("one over") << 1 << false << false;
        QTest::newRow("trailing byte") << 0 << true << false;
    }

    void decodeOfKnownSize()
    {
        QFETCH(int, stated);
        QFETCH(bool, trailingByte);
        QFETCH(bool, decodes);
        QByteArray big;
        for (int i = 0; big.size() < 300'000; ++i)
            big += QByteArray::number(i * 7919) + ',';
        auto stream = compress(big);
        if (trailingByte)
            stream.push_back(0);
        // The stated length must be exact. If it is one short, the text doesn't fit; if it is one
        // over, the stream ends too early. Both give no value instead of a shortened or padded
        // text.
        const auto plain = brotliDecompress(stream, std::size_t(big.size() + stated));
        QCOMPARE(plain.has_value(), decodes);
        if (decodes)
            QCOMPARE(*plain, big);

        // Through a store whose table states the length, as the generated one does.
        Fixture f;
        f.keys.emplace_back("/big.txt");
        f.streams.push_back(stream);
        // The entry is built by hand because Fixture::add leaves out the fourth member, the length
        // after decoding.
        f.table.push_back({f.keys.back().c_str(), f.streams.back().data(), f.streams.back().size(),
                           std::size_t(big.size() + stated)});
        QCOMPARE(AssetStore(f.table).read("/big.txt").has_value(), decodes);
    }

    void embeddedStoreHoldsEveryAssetFile()
    {
        const QString root = QStringLiteral(VELMORA_SOURCE_DIR "/assets");
        const AssetStore& store = AssetStore::embedded();
        int files = 0;
        int variants = 0;
        // Keys with an @ are scaled variants made at build time and have no file in the assets
        // folder, so they are counted apart.
        for (const QByteArray& key : store.keys())
            variants += key.contains('@') ? 1 : 0;
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // A key is the path below the assets folder with a slash in front, in UTF-8.
            const QByteArray key = (u'/' + QDir(root).relativeFilePath(path)).toUtf8();
            const auto plain = store.read(key);
            QVERIFY2(plain.has_value(), key.constData());
            QVERIFY2(*plain == file.readAll(), key.constData());
            ++files;
        }
        // The loop shows that each file is stored; this shows that nothing else is, apart from the
        // variants. A file with an @ in its own name would be counted twice and fail here.
        QCOMPARE(store.keys().size(), files + variants);
    }

    void embeddedImages_data()
    {
        QTest::addColumn<QByteArray>("key");
        for (const char* key : {"/assets/master-CDJwhBoJ.png", "/assets/headphones-Cam83vOT.png",
                                "/assets/desk-DdgrDsCU.png", "/assets/pixel-BAP2ti8J.png",
                                "/assets/coding-Cwlb3IVo.png", "/assets/writing-cYQuibtc.png"})
            QTest::newRow(key) << QByteArray(key);
    }

    void embeddedImages()
    {
        QFETCH(QByteArray, key);
        const ResourceResponse r =
            serveResource(AssetStore::embedded(), "corvel://localhost" + QString::fromUtf8(key));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("Content-Type"), QByteArray("image/png"));
        const QImage image = QImage::fromData(r.body, "PNG");
        QCOMPARE(image.size(), QSize(1024, 1024));
        // The comparison with the variants further down works on alpha values, which would tell
        // nothing in a picture without them.
        QVERIFY(image.hasAlphaChannel());

        // Its smaller variants made at build time: the same picture at each width.
        const QImage reference = image.convertToFormat(QImage::Format_ARGB32);
        for (int width : velmora::ui::Theme::pictureWidths()) {
            const QByteArray variantKey = key.chopped(4) + '@' + QByteArray::number(width) + ".png";
            const ResourceResponse v = serveResource(
                AssetStore::embedded(), "corvel://localhost" + QString::fromUtf8(variantKey));
            // A missing variant would also give 200, with the entry document as its body. The
            // decoded size below is what tells the two apart.
            QCOMPARE(v.status, 200);
            const QImage small =
                QImage::fromData(v.body, "PNG").convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(small.size(), QSize(width, width));
            const QImage expected =
                reference.scaled(width, width, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // Alike pixel by pixel: the picture itself, not another one or a blank.
            qint64 difference = 0;
            // The absolute differences in alpha are summed and then averaged by whole-number
            // division. At width 64 there are 4,096 pixels, so the sum must stay below 32,768, a
            // mean of less than 8 out of 255. The margin allows for a build step that scales
            // slightly differently.
            for (int y = 0; y < width; ++y)
                for (int x = 0; x < width; ++x)
                    difference += qAbs(qAlpha(small.pixel(x, y)) - qAlpha(expected.pixel(x, y)));
            QVERIFY2(difference / (width * width) < 8, variantKey.constData());
        }
    }

    // A picture's full size is read only above its largest variant: it lies after everything
    // else, so that the pages every start reads do not take it in with them.
    void fullSizePicturesLieLast()
    {
        const auto table = embeddedAssetTable();
        const auto hasVariants = [&table](const QByteArray& key) {
            // For /assets/a.png the prefix is /assets/a@, which a variant's key starts with. A
            // variant itself gives /assets/a@64@, which matches nothing, so it counts among the
            // rest. The cut comes before the test for .png, so each key needs at least four
            // characters.
            const QByteArray prefix = key.chopped(4) + '@';
            return key.endsWith(".png") &&
                   std::any_of(table.begin(), table.end(), [&prefix](const EmbeddedAsset& e) {
                       return QByteArray(e.key).startsWith(prefix);
                   });
        };
        // The end of the last small entry is compared with the start of the first full-size one.
        // These are addresses in memory, so the result has meaning only while the streams lie in
        // one block.
        const unsigned char* restEnd = nullptr;
        const unsigned char* fullStart = nullptr;
        int full = 0;
        for (const EmbeddedAsset& e : table) {
            if (hasVariants(QByteArray(e.key))) {
                ++full;
                fullStart = fullStart ? std::min(fullStart, e.data) : e.data;
            } else {
                restEnd = std::max(restEnd, e.data + e.size);
            }
        }
        // This is the number of pictures that have variants, the same six that embeddedImages
        // lists. Adding another one means changing both places.
        QCOMPARE(full, 6);
        QVERIFY(restEnd && fullStart);
        QVERIFY2(restEnd <= fullStart, "a full-size picture lies among what start-up reads");
    }

    // Fonts are stored as they are and read in place; other documents are compressed.
    void fontsStoredAsTheyAre()
    {
        const AssetStore& store = AssetStore::embedded();
        int fonts = 0;
        for (const QByteArray& key : store.keys()) {
            const bool font = key.endsWith(".otf") || key.endsWith(".ttf");
            const QByteArray view = store.plainView(key);
            // plainView gives bytes just for entries stored uncompressed, so an empty view is
            // expected for whatever is not a font.
            QCOMPARE(!view.isEmpty(), font);
            if (!font)
                continue;
            ++fonts;
            QFile file(QStringLiteral(VELMORA_SOURCE_DIR "/assets") + QString::fromUtf8(key));
            QVERIFY2(file.open(QIODevice::ReadOnly), key.constData());
            const QByteArray bytes = file.readAll();
            QCOMPARE(view, bytes);
            QCOMPARE(store.read(key), std::optional<QByteArray>(bytes));
            // For an uncompressed entry, the stored size equals the size of the file.
            QCOMPARE(store.storedSize(key), bytes.size());
            // In place: the view is no copy of the bytes.
            QCOMPARE(view.constData(), store.plainView(key).constData());
        }
        // Keeps the test from passing when the loop has met no fonts at all.
        QVERIFY(fonts >= 2);
        QVERIFY(store.plainView("/no/such.otf").isEmpty());

        Fixture f;
        f.add("/x.txt", "compressed");
        // Both lengths are 5, the text without its terminating zero, because stored and decoded
        // size agree for an uncompressed entry. The last member marks it as such, and Fixture::add
        // has no way to set it.
        EmbeddedAsset plainEntry{"/y.otf", reinterpret_cast<const unsigned char*>("as is"), 5, 5,
                                 true};
        f.table.push_back(plainEntry);
        const AssetStore small(f.table);
        QVERIFY(small.plainView("/x.txt").isEmpty());
        // read works for both kinds of entry, decoding only where needed, so callers don't have to
        // know how a document is stored.
        QCOMPARE(small.read("/x.txt"), std::optional<QByteArray>("compressed"));
        QCOMPARE(small.plainView("/y.otf"), QByteArray("as is"));
        QCOMPARE(small.read("/y.otf"), std::optional<QByteArray>("as is"));
    }

    void embeddedVectorsAndFonts_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("lumo") << QByteArray("/lumo.svg") << QByteArray("image/svg+xml");
        QTest::newRow("corvel") << QByteArray("/corvel.svg") << QByteArray("image/svg+xml");
    }

    void embeddedVectorsAndFonts()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, type);
        const ResourceResponse r =
            serveResource(AssetStore::embedded(), "corvel://localhost" + QString::fromUtf8(key));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("Content-Type"), type);
        // Tells the drawing from the entry document, which would come with status 200 as well.
        QVERIFY(r.body.contains("<svg"));
    }
};

// Runs with a core application only, so no display is needed; QImage works without one.
QTEST_GUILESS_MAIN(TestAssetStore)
#include "tst_assetstore.moc"
