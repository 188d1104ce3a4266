#include "shell/hostservices.h"

#include <QJsonArray>
#include <QTest>
#include <QThread>

using namespace velmora::shell;

namespace {

class NoBrowser final : public UrlLauncher
{
public:
    std::optional<QString> launch(const QString&) override { return std::nullopt; }
};

HostResult call(HostBridge& bridge, const QString& command, const QJsonObject& args = {},
                const HostCaller& caller = {})
{
    return QCoro::waitFor(bridge.callHost(command, args, caller));
}

Listening listen(HostBridge& bridge, const QString& event, QList<HostEvent>& seen)
{
    return QCoro::waitFor(bridge.listen(event, [&seen](const HostEvent& e) { seen.append(e); }));
}

} // namespace

class TestHostBridge : public QObject
{
    Q_OBJECT
private slots:
    void aclAnswers_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QJsonObject>("args");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("error"); // empty: the command runs

        const QString main = QStringLiteral("main");
        const QString ours = QStringLiteral("corvel://localhost");
        const QJsonObject openArgs{{"url", "https://a.example"}};
        QTest::newRow("open url") << "open_external_url" << openArgs << main << ours << QString();
        QTest::newRow("current link")
            << "get_current_deep_link" << QJsonObject() << main << ours << QString();
        QTest::newRow("unlisten") << "unlisten_event" << QJsonObject{{"event", "e"}, {"eventId", 7}}
                                  << main << ours << QString();
        QTest::newRow("granted, not built")
            << "window_title" << QJsonObject() << main << ours << "Command window_title not found";
        QTest::newRow("scheme registration") << "register_scheme" << QJsonObject() << main << ours
                                             << "Command register_scheme not allowed by ACL";
        QTest::newRow("changes the window") << "set_title" << QJsonObject() << main << ours
                                            << "Command set_title not allowed by ACL";
        QTest::newRow("other window") << "open_external_url" << openArgs << "settings" << ours
                                      << "Command open_external_url not allowed by ACL";
        QTest::newRow("other origin")
            << "get_current_deep_link" << QJsonObject() << main << "https://velmora.com"
            << "Command get_current_deep_link not allowed by ACL";
        QTest::newRow("lookalike origin")
            << "get_current_deep_link" << QJsonObject() << main << "corvel://localhost.evil"
            << "Command get_current_deep_link not allowed by ACL";
    }
    void aclAnswers()
    {
        QFETCH(QString, command);
        QFETCH(QJsonObject, args);
        QFETCH(QString, window);
        QFETCH(QString, origin);
        QFETCH(QString, error);
        HostServices host({QStringLiteral("velmora")}, std::make_unique<NoBrowser>());
        const HostResult result = call(host.bridge(), command, args, {window, origin});
        if (error.isEmpty()) {
            QVERIFY2(result.ok(), qPrintable(result.error.value_or(QString())));
        } else {
            QVERIFY(!result.ok());
            QCOMPARE(*result.error, error);
        }
    }

    void commandOutsideThePermissionSetNeverRuns()
    {
        HostBridge bridge;
        int runs = 0;
        bridge.addCommand(QStringLiteral("bump"), [&runs](QJsonObject) {
            ++runs;
            return answerNow(HostResult::success());
        });
        const HostResult result = call(bridge, QStringLiteral("bump"));
        QCOMPARE(result.error, QStringLiteral("Command bump not allowed by ACL"));
        QCOMPARE(runs, 0);
    }

    void listeningFromAnotherOriginIsRefused()
    {
        HostBridge bridge;
        QList<HostEvent> seen;
        const Listening l = QCoro::waitFor(
            bridge.listen(QStringLiteral("e"), [&seen](const HostEvent& e) { seen.append(e); },
                          {QStringLiteral("main"), QStringLiteral("https://velmora.com")}));
        QCOMPARE(l.error, QStringLiteral("Command listen_event not allowed by ACL"));
        bridge.emitEvent(QStringLiteral("e"), 1);
        QVERIFY(seen.isEmpty());
    }

    void everyHandlerRegisteredNowGetsTheEventOnce()
    {
        HostBridge bridge;
        QList<HostEvent> first, second, other;
        const Listening a = listen(bridge, QStringLiteral("deep_link_opened"), first);
        const Listening b = listen(bridge, QStringLiteral("deep_link_opened"), second);
        listen(bridge, QStringLiteral("something_else"), other);
        QVERIFY(a.ok() && b.ok());
        QVERIFY(a.id != b.id);

        const QJsonArray payload{QStringLiteral("velmora://auth-callback?code=1")};
        bridge.emitEvent(QStringLiteral("deep_link_opened"), payload);
        QCOMPARE(first.size(), 1);
        QCOMPARE(second.size(), 1);
        QVERIFY(other.isEmpty());
        QCOMPARE(first[0].event, QStringLiteral("deep_link_opened"));
        QCOMPARE(first[0].id, a.id);
        QCOMPARE(second[0].id, b.id);
        QCOMPARE(first[0].payload, QJsonValue(payload));
    }

    void eventSentBeforeAnyHandlerIsNeverSeen()
    {
        HostBridge bridge;
        bridge.emitEvent(QStringLiteral("e"), QStringLiteral("early"));
        QList<HostEvent> seen;
        listen(bridge, QStringLiteral("e"), seen);
        QCoreApplication::processEvents();
        QVERIFY(seen.isEmpty());
        bridge.emitEvent(QStringLiteral("e"), QStringLiteral("late"));
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].payload.toString(), QStringLiteral("late"));
    }

    void unlistenEndsDelivery()
    {
        QList<HostEvent> seen;
        Unlisten unlisten;
        {
            HostBridge bridge;
            unlisten = listen(bridge, QStringLiteral("e"), seen).unlisten;
            unlisten();
            unlisten(); // twice is harmless
            bridge.emitEvent(QStringLiteral("e"), 1);
            QVERIFY(seen.isEmpty());

            // The same through call_host, as the user interface's transport would do it.
            const Listening again = listen(bridge, QStringLiteral("e"), seen);
            const HostResult r = call(bridge, QStringLiteral("unlisten_event"),
                                      {{QStringLiteral("event"), QStringLiteral("e")},
                                       {QStringLiteral("eventId"), again.id}});
            QVERIFY(r.ok());
            QVERIFY(r.value.isNull());
            bridge.emitEvent(QStringLiteral("e"), 2);
            QVERIFY(seen.isEmpty());
        }
        unlisten(); // after the bridge is gone
    }

    void handlerRemovedDuringDeliveryIsNotCalled()
    {
        HostBridge bridge;
        QList<HostEvent> seen;
        Unlisten removeSecond;
        QCoro::waitFor(
            bridge.listen(QStringLiteral("e"), [&](const HostEvent&) { removeSecond(); }));
        removeSecond = listen(bridge, QStringLiteral("e"), seen).unlisten;
        bridge.emitEvent(QStringLiteral("e"), 1);
        QVERIFY(seen.isEmpty());
    }

    void eventFromAnotherThreadArrivesOnTheBridgeThread()
    {
        HostBridge bridge;
        QThread* handlerThread = nullptr;
        QCoro::waitFor(bridge.listen(QStringLiteral("e"), [&](const HostEvent&) {
            handlerThread = QThread::currentThread();
        }));
        std::unique_ptr<QThread> sender(
            QThread::create([&bridge] { bridge.emitEvent(QStringLiteral("e"), 1); }));
        sender->start();
        QVERIFY(sender->wait(30000));
        QTRY_VERIFY_WITH_TIMEOUT(handlerThread != nullptr, 30000);
        QCOMPARE(handlerThread, QThread::currentThread());
    }

    void listenThroughCallHostNeedsAHandler()
    {
        HostBridge bridge;
        const HostResult r = call(bridge, QStringLiteral("listen_event"),
                                  {{QStringLiteral("event"), QStringLiteral("e")}});
        QVERIFY(!r.ok());
    }
};

QTEST_GUILESS_MAIN(TestHostBridge)
#include "tst_hostbridge.moc"
