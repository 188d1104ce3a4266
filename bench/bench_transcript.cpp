// The chat transcript with a long chat: time from the messages arriving to the first frame at
// the bottom, memory against an empty chat, frame times while scrolling from top to bottom, and
// a single reply of 200 KB. Run under Xvfb or with QT_QPA_PLATFORM=offscreen:
//   bench_transcript [messages (10000)] [px scrolled per frame (60)]
#include "shell/assetimageprovider.h"
#include "shell/assetstore.h"
#include "shell/resourcenetwork.h"
#include "ui/conversation/messagelistmodel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <ctime>

using velmora::backend::ChatMessage;
using velmora::ui::MessageListModel;

namespace {

long rssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const auto lines = QString::fromLatin1(status.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("VmRSS:")))
            return line.section(QLatin1Char(' '), 1, -1, QString::SectionSkipEmpty)
                .section(' ', 0, 0)
                .toLong();
    }
    return -1;
}

QList<ChatMessage> makeChat(int count)
{
    QList<ChatMessage> rows;
    rows.reserve(count);
    const QString word = QStringLiteral("lorem ipsum dolor sit amet consectetur ");
    for (int i = 0; i < count; ++i) {
        QString text;
        switch (i % 5) {
        case 0:
            text = QStringLiteral("Short question %1?").arg(i);
            break;
        case 1:
            text = word.repeated(6 + i % 7);
            break;
        case 2:
            text = QStringLiteral("Line one\nLine two\n\n  indented %1\nlast").arg(i);
            break;
        case 3:
            text = word.repeated(25);
            break;
        default:
            text = QStringLiteral("ok %1").arg(i);
            break;
        }
        rows.append({i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"), text});
    }
    return rows;
}

// Waits for the next frame and returns how long it took from now.
qint64 nextFrameMs(QQuickView& view)
{
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    view.update();
    loop.exec();
    return timer.elapsed();
}

} // namespace

// CPU time of this thread: what a frame costs whatever else the machine is doing.
qint64 threadCpuUs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Frame times, sorted.
struct FrameStats
{
    QList<qint64> us;
    void add(qint64 t) { us.append(t); }
    void finish() { std::sort(us.begin(), us.end()); }
    double ms(double quantile) const
    {
        return us.isEmpty()
                   ? 0
                   : us.at(std::min<qsizetype>(us.size() - 1, qsizetype(us.size() * quantile))) /
                         1000.0;
    }
    qsizetype over(qint64 limitUs) const
    {
        return std::count_if(us.begin(), us.end(), [limitUs](qint64 t) { return t > limitUs; });
    }
};

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int messageCount = args.size() > 1 ? std::clamp(args.at(1).toInt(), 10, 100000) : 10000;
    const qreal stepPx = args.size() > 2 ? std::clamp(args.at(2).toDouble(), 1.0, 2000.0) : 60.0;
    const auto& store = velmora::shell::AssetStore::embedded();
    for (const QByteArray& key : store.keys()) {
        if (key.startsWith("/fonts/") && (key.endsWith(".ttf") || key.endsWith(".otf"))) {
            if (const auto bytes = store.read(key))
                QFontDatabase::addApplicationFontFromData(*bytes);
        }
    }
    velmora::shell::ResourceNetworkFactory network(store);

    MessageListModel model;
    QQuickView view;
    view.engine()->setNetworkAccessManagerFactory(&network);
    view.engine()->addImageProvider(QString::fromLatin1(velmora::shell::kAssetImageProvider),
                                    new velmora::shell::AssetImageProvider(store));
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.rootContext()->setContextProperty(QStringLiteral("benchModel"), &model);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(540, 518);
    QQmlComponent component(view.engine());
    component.setData(R"(
        import QtQuick
        import Velmora
        Rectangle {
            color: Theme.bg
            property bool showing: false
            property Item transcript: loader.item
            Loader {
                id: loader
                anchors.fill: parent
                active: parent.showing
                sourceComponent: Transcript { messages: benchModel }
            }
        })",
                      QUrl());
    QObject* rootObject = component.create(view.rootContext());
    if (!rootObject) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    auto* root = qobject_cast<QQuickItem*>(rootObject);
    root->setParentItem(view.contentItem());
    root->setSize(QSizeF(540, 518));
    view.show();
    nextFrameMs(view);

    // An empty chat shown.
    root->setProperty("showing", true);
    for (int i = 0; i < 5; ++i)
        nextFrameMs(view);
    const long emptyRss = rssKb();
    root->setProperty("showing", false);
    nextFrameMs(view);

    // The answer of list_messages; the transcript takes the loading line's place.
    const QList<ChatMessage> rows = makeChat(messageCount);
    QElapsedTimer timer;
    timer.start();
    model.replace(rows);
    root->setProperty("showing", true);
    nextFrameMs(view);
    const qint64 firstFrame = timer.elapsed();
    auto* transcript = root->property("transcript").value<QQuickItem*>();
    const bool atEnd = transcript->property("atYEnd").toBool();
    for (int i = 0; i < 5; ++i)
        nextFrameMs(view);
    const long fullRss = rssKb();

    // Scrolling from top to bottom, a fixed step per frame.
    QMetaObject::invokeMethod(transcript, "positionViewAtBeginning");
    nextFrameMs(view);
    FrameStats frames;
    FrameStats frameCpu;
    QElapsedTimer frame;
    const int maxSteps = 200 * messageCount; // rows far taller than the step still end
    for (int step = 0; step < maxSteps && !transcript->property("atYEnd").toBool(); ++step) {
        // As a scroll bar or a flick does, never past the end.
        const qreal end = transcript->property("originY").toReal() +
                          transcript->property("contentHeight").toReal() - transcript->height();
        const qreal y = std::min(transcript->property("contentY").toReal() + stepPx, end);
        frame.start();
        const qint64 cpu = threadCpuUs();
        transcript->setProperty("contentY", y);
        QEventLoop loop;
        QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
        view.update();
        loop.exec();
        frames.add(frame.nsecsElapsed() / 1000);
        frameCpu.add(threadCpuUs() - cpu);
        if (qEnvironmentVariableIsSet("VELMORA_BENCH_VERBOSE") && threadCpuUs() - cpu > 16000)
            std::fprintf(stderr, "frame %d at y %.0f: %.1f ms CPU\n", step, y,
                         (threadCpuUs() - cpu) / 1000.0);
    }
    const bool scrolledToEnd = transcript->property("atYEnd").toBool();
    frames.finish();
    frameCpu.finish();

    // One reply of 200 KB: every frame from the append until the view rests at its end.
    QString big;
    while (big.size() < 200 * 1024)
        big += QStringLiteral("A long reply line with words that wrap across the bubble. ");
    FrameStats bigFrames;
    FrameStats bigCpu;
    if (qEnvironmentVariableIsSet("VELMORA_BENCH_VERBOSE")) {
        const int rowCount = transcript->property("count").toInt();
        QQuickItem* last = nullptr;
        QMetaObject::invokeMethod(transcript, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, last),
                                  Q_ARG(int, rowCount - 1));
        std::fprintf(stderr,
                     "before the reply: contentY %.0f originY %.0f contentHeight %.0f, last row "
                     "%s at y %.0f\n",
                     transcript->property("contentY").toReal(),
                     transcript->property("originY").toReal(),
                     transcript->property("contentHeight").toReal(), last ? "built" : "not built",
                     last ? last->y() : 0.0);
    }
    timer.restart();
    model.append({QStringLiteral("assistant"), big});
    for (int i = 0; i < 600; ++i) {
        frame.start();
        const qint64 cpu = threadCpuUs();
        nextFrameMs(view);
        bigFrames.add(frame.nsecsElapsed() / 1000);
        bigCpu.add(threadCpuUs() - cpu);
        if (qEnvironmentVariableIsSet("VELMORA_BENCH_VERBOSE")) {
            const int rowCount = transcript->property("count").toInt();
            int built = 0;
            for (int r = std::max(0, rowCount - 100); r < rowCount; ++r) {
                QQuickItem* row = nullptr;
                QMetaObject::invokeMethod(transcript, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row),
                                          Q_ARG(int, r));
                built += row != nullptr;
            }
            std::fprintf(stderr,
                         "200 KB reply frame %d: %.1f ms CPU, at y %.0f of %.0f, %d of the last "
                         "100 rows built\n",
                         i, (threadCpuUs() - cpu) / 1000.0,
                         transcript->property("contentY").toReal(),
                         transcript->property("contentHeight").toReal(), built);
        }
        if (!transcript->property("scrolling").toBool() &&
            transcript->property("atYEnd").toBool() && i > 2)
            break;
    }
    const qint64 bigReply = timer.elapsed();
    bigFrames.finish();
    bigCpu.finish();

    QTextStream out(stdout);
    out << messageCount << " messages: answer -> first frame " << firstFrame
        << " ms (at bottom: " << (atEnd ? "yes" : "no") << ")\n";
    out << "resident memory: empty chat " << emptyRss / 1024 << " MB, " << messageCount
        << " messages " << fullRss / 1024 << " MB (x"
        << QString::number(double(fullRss) / emptyRss, 'f', 2) << ")\n";
    out << "scroll top to bottom (" << stepPx << " px a frame): " << frames.us.size() << " frames"
        << (scrolledToEnd ? "" : " (end not reached)") << ", median " << frames.ms(0.5)
        << " ms, p99 " << frames.ms(0.99) << " ms, worst " << frames.ms(1)
        << " ms, over 16 ms: " << frames.over(16000) << "\n";
    out << "  the same frames in CPU time of the UI thread: median " << frameCpu.ms(0.5)
        << " ms, p99 " << frameCpu.ms(0.99) << " ms, worst " << frameCpu.ms(1)
        << " ms, over 16 ms: " << frameCpu.over(16000) << "\n";
    out << "200 KB reply: append -> at rest at the end " << bigReply << " ms over "
        << bigFrames.us.size() << " frames, longest frame " << bigFrames.ms(1) << " ms (CPU "
        << bigCpu.ms(1) << " ms)\n";
    return 0;
}
