// serve_resource for the largest stored image, beside `brotli -d` of the same stream.
#include "shell/assetstore.h"
#include "shell/resourceorigin.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

using namespace velmora::shell;

// Times the same compressed stream two ways: requests served inside this process, then runs of the
// command line tool on a temporary file holding the raw stored bytes.
int main()
{
    const AssetStore& store = AssetStore::embedded();
    QByteArray largest;
    for (const QByteArray& key : store.keys()) {
        // Sizes are compared as stored, not as decoded. The empty check admits the first PNG
        // without asking for the size of an empty key, and on a tie the earlier key stays.
        if (key.endsWith(".png") &&
            (largest.isEmpty() || store.storedSize(key) > store.storedSize(largest)))
            largest = key;
    }
    if (largest.isEmpty()) {
        std::fprintf(stderr, "no image in the store\n");
        return 1;
    }
    const QString url = QStringLiteral("corvel://localhost") + QString::fromUtf8(largest);
    const int rounds = 200;
    qint64 bytes = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        bytes += serveResource(store, url).body.size();
    // Nanoseconds become milliseconds, then an average: 400,000,000 ns over 200 rounds gives 2 ms
    // per request.
    const double perRequest = timer.nsecsElapsed() / 1e6 / rounds;
    std::printf("%s: stored %lld bytes, plain %lld bytes\n", largest.constData(),
                static_cast<long long>(store.storedSize(largest)),
                static_cast<long long>(bytes / rounds));
    std::printf("serve_resource: %.3f ms per request (%d requests)\n", perRequest, rounds);

    // The same stream through the brotli command line tool, for scale.
    QTemporaryDir dir;
    const auto table = embeddedAssetTable();
    for (const EmbeddedAsset& entry : table) {
        if (largest != entry.key)
            continue;
        // The file object goes out of scope at the end of this loop pass, which flushes and closes
        // it before the tool reads it.
        QFile f(dir.filePath(QStringLiteral("stream.br")));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(reinterpret_cast<const char*>(entry.data), qint64(entry.size));
    }
    const int cliRounds = 20;
    timer.restart();
    for (int i = 0; i < cliRounds; ++i) {
        QProcess p;
        p.start(QStringLiteral("brotli"), {"-d", "-c", dir.filePath(QStringLiteral("stream.br"))});
        if (!p.waitForFinished() || p.exitCode() != 0) {
            std::fprintf(stderr, "brotli -d failed (is the brotli package installed?)\n");
            return 1;
        }
        // The summed body sizes divided by the rounds give one plain length to check the tool's
        // output against. A mismatch is only reported; the timing goes on.
        if (p.readAllStandardOutput().size() != bytes / rounds)
            std::fprintf(stderr, "brotli -d gave a different length\n");
    }
    std::printf("brotli -d (process included): %.3f ms per run (%d runs)\n",
                timer.nsecsElapsed() / 1e6 / cliRounds, cliRounds);
    return 0;
}
