// A Velmora instance for the hand-over tests: the program's own start-up, which in addition
// prints "ready <current link list or null>" once the window shows its first frame, and
// "received <list>" for every deep link announced to the user interface, both as JSON. Before
// "ready" it prints "window <title> <width>x<height> <ltr|rtl>".

#include "app/processentry.h"
#include "shell/hostservices.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickView>
#include <cstdio>

namespace {
void say(const char* what, const QJsonValue& value)
{
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Without the array brackets that made it a document.
    std::printf("%s %s\n", what, json.mid(1, json.size() - 2).constData());
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    velmora::shell::HostServices* host = nullptr;
    velmora::shell::Listening subscription;

    velmora::StartupHooks hooks;
    hooks.onHostServices = [&](velmora::shell::HostServices& services) {
        host = &services;
        subscription =
            velmora::shell::subscribeDeepLinksNow(services.bridge(), [](const QStringList& links) {
                say("received", QJsonArray::fromStringList(links));
            });
    };
    hooks.onFirstFrame = [&](QQuickView& view) {
        // What Qt's own options would change if Qt read the command line.
        std::printf("window %s %dx%d %s\n", qUtf8Printable(view.title()), view.width(),
                    view.height(),
                    QGuiApplication::layoutDirection() == Qt::RightToLeft ? "rtl" : "ltr");
        const std::optional<QStringList> current =
            QCoro::waitFor(velmora::shell::getCurrentDeepLink(host->bridge()));
        say("ready", current ? QJsonValue(QJsonArray::fromStringList(*current)) : QJsonValue());
    };
    return velmora::runProcess(argc, argv, hooks);
}
