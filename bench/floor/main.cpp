// The floor of the start-up benchmark: a bare Qt Quick window with one line of Inter text, the
// least a Qt Quick program can show. Prints "<monotonic ns> <peak RSS KiB> <libraries>" at its
// first frame swapped, then quits.
#include "../probe.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QFontDatabase::addApplicationFont(QStringLiteral(VELMORA_FLOOR_FONT));
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(800, 600);
    view.setColor(QColor(0x0b, 0x11, 0x20));
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view,
        [&view] {
            static bool done = false;
            if (done)
                return;
            done = true;
            velmora::bench::printProbe();
            QTimer::singleShot(0, &view, [&view] { view.close(); });
        },
        Qt::DirectConnection);
    QQmlComponent component(view.engine());
    component.setData(R"(
        import QtQuick
        Text { text: "Velmora"; color: "white"; font.family: "Inter"; font.pixelSize: 14 }
    )",
                      QUrl());
    auto* text = qobject_cast<QQuickItem*>(component.create());
    if (!text) {
        std::fprintf(stderr, "floor: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    text->setParentItem(view.contentItem());
    view.show();
    return app.exec();
}
