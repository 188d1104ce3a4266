// Start-up: time from process start to the first frame swapped, and resident memory then.
// Runs itself 10 times (offscreen unless QT_QPA_PLATFORM says otherwise) and prints medians.
#include "app/processentry.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickView>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// Parent and child both read this clock. It counts from one system-wide origin, so a reading taken
// in one process can be subtracted from a reading in the other.
qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmRSS:   20480 kB" loses its six-character label, is trimmed and split at
    // the space, leaving 20480. Without such a line the result is -1.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

int child(int argc, char** argv)
{
    velmora::StartupHooks hooks;
    hooks.onFirstFrame = [](QQuickView& view) {
        // The parent splits this line at the space, so the order matters: time first, memory
        // second.
        std::printf("%lld %lld\n", static_cast<long long>(monotonicNs()),
                    static_cast<long long>(residentKiB()));
        std::fflush(stdout);
        view.close();
    };
    return velmora::runProcess(argc, argv, hooks);
}

// Sorts its own copy, so the caller's list keeps its order. The list must not be empty; with 10
// values it picks index 5, the upper of the two middle ones.
template <typename T> T median(QList<T> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the loop below, or each child would start children of its own.
    if (qEnvironmentVariableIsSet("VELMORA_BENCH_CHILD"))
        return child(argc, argv);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_BENCH_CHILD"), QStringLiteral("1"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const int runs = 10;
    QList<double> millis;
    QList<qint64> rss;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Read before the start call, so creating and loading the process counts towards the
        // result.
        const qint64 start = monotonicNs();
        p.start(QString::fromLocal8Bit(argv[0]), {});
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            std::fprintf(stderr, "run %d failed\n", i);
            return 1;
        }
        const QList<QByteArray> fields = p.readAllStandardOutput().trimmed().split(' ');
        // A child's reading 350,000,000 ns after the start is stored as 350 ms.
        millis << (fields.value(0).toLongLong() - start) / 1e6;
        rss << fields.value(1).toLongLong();
        std::printf("run %2d: first frame %.1f ms, RSS %lld KiB\n", i + 1, millis.last(),
                    static_cast<long long>(rss.last()));
    }
    std::printf("median of %d: first frame %.1f ms, RSS %.1f MiB\n", runs, median(millis),
                median(rss) / 1024.0);
    return 0;
}
