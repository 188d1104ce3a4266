// The chat transcript with a long chat: time from the messages arriving to the first frame at
// the bottom, memory against an empty chat, frame times while scrolling from top to bottom, and
// a single reply of 200 KB. Run under Xvfb or with QT_QPA_PLATFORM=offscreen.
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

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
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

    // The answer of list_messages: 10,000 rows; the transcript takes the loading line's place.
    const QList<ChatMessage> rows = makeChat(10000);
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

    // Scrolling from top to bottom, 60 px per frame.
    QMetaObject::invokeMethod(transcript, "positionViewAtBeginning");
    nextFrameMs(view);
    QList<qint64> frames;
    QElapsedTimer frame;
    for (int step = 0; step < 20000 && !transcript->property("atYEnd").toBool(); ++step) {
        const qreal y = transcript->property("contentY").toReal() + 60;
        frame.start();
        transcript->setProperty("contentY", y);
        QEventLoop loop;
        QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
        view.update();
        loop.exec();
        frames.append(frame.nsecsElapsed() / 1000);
    }
    std::sort(frames.begin(), frames.end());
    const qint64 worst = frames.isEmpty() ? 0 : frames.last();
    const qint64 p99 = frames.isEmpty() ? 0 : frames.at(int(frames.size() * 0.99));
    const qint64 median = frames.isEmpty() ? 0 : frames.at(frames.size() / 2);

    // One reply of 200 KB.
    QString big;
    while (big.size() < 200 * 1024)
        big += QStringLiteral("A long reply line with words that wrap across the bubble. ");
    timer.restart();
    model.append({QStringLiteral("assistant"), big});
    nextFrameMs(view);
    const qint64 bigReply = timer.elapsed();

    QTextStream out(stdout);
    out << "10000 messages: answer -> first frame " << firstFrame
        << " ms (at bottom: " << (atEnd ? "yes" : "no") << ")\n";
    out << "resident memory: empty chat " << emptyRss / 1024 << " MB, 10000 messages "
        << fullRss / 1024 << " MB (x" << QString::number(double(fullRss) / emptyRss, 'f', 2)
        << ")\n";
    out << "scroll top to bottom: " << frames.size() << " frames, median " << median / 1000.0
        << " ms, p99 " << p99 / 1000.0 << " ms, worst " << worst / 1000.0 << " ms\n";
    out << "200 KB reply: append -> next frame " << bigReply << " ms\n";
    return 0;
}
