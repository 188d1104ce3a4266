// The views' shared services: the one instance start-up gives to its engine, and the empty one of
// an engine given none.
#include "backend/backendclient.h"
#include "support/scriptedbackend.h"
#include "ui/root/approotcontroller.h"
#include "ui/root/services.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <memory>

using namespace velmora;

namespace {

// Builds the root from inline QML, so the module is found through the engine's import path, which
// must be set before. The caller owns the result and has to destroy it before the engine. On
// failure it returns null and fills `error`, which is otherwise left as it was.
std::unique_ptr<QObject> createRoot(QQmlEngine& engine, QString* error)
{
    QQmlComponent component(&engine);
    component.setData("import Velmora\nAppRoot { width: 100; height: 100 }", QUrl());
    std::unique_ptr<QObject> object(component.create());
    if (!object)
        *error = component.errorString();
    return object;
}

// Gives null for a null root and also when the property holds another type, so callers verify the
// result before using it.
ui::AppRootController* controllerOf(QObject* root)
{
    return root ? root->property("controller").value<ui::AppRootController*>() : nullptr;
}

} // namespace

class TestServices : public QObject
{
    Q_OBJECT

private slots:
    void rootTakesTheServicesGivenToItsEngine()
    {
        QString error;
        ScriptedBackend scripted;
        // Start-up waits for the stored session's refresh, which the server holds.
        scripted.setStoredSession(QStringLiteral("dana@example.com"), true);
        scripted.start();
        backend::BackendClient* client = scripted.backend();
        ui::Services services(client);
        {
            // The engine lives in a scope of its own so that the services can be examined after it
            // is destroyed.
            QQmlEngine engine;
            engine.addImportPath(QStringLiteral("qrc:/"));
            // Has to come before the root is created, as the root picks up its services while it
            // is being made.
            services.attachTo(engine);
            std::unique_ptr<QObject> root = createRoot(engine, &error);
            QVERIFY2(root, qPrintable(error));
            ui::AppRootController* controller = controllerOf(root.get());
            QVERIFY(controller);
            QCOMPARE(controller->backend(), client);
            // It follows that client's session and waits for the stored one.
            QCOMPARE(scripted.sessionSubscribers(), 1);
            // The refresh has reached the server and is held there, so the controller must still
            // be loading at the next line.
            QTRY_COMPARE(scripted.heldCount(), 1);
            QVERIFY(controller->loading());
            root.reset();
        }
        // The engine never took the instance over: it and what it holds are still there.
        QCOMPARE(services.backend(), client);
        // Destroying the root ended the one subscription counted above, although the services and
        // the client live on.
        QCOMPARE(scripted.sessionSubscribers(), 0);
    }

    void madeOnceOnFirstUse()
    {
        ScriptedBackend scripted;
        scripted.start();
        int connects = 0;
        // This constructor takes a function instead of a client; the counter shows when and how
        // often it is called.
        ui::Services services([&]() -> backend::BackendClient* {
            ++connects;
            return scripted.backend();
        });
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        services.attachTo(engine);
        // Attaching alone must not connect; the first call comes from the root created below.
        QCOMPARE(connects, 0);
        QString error;
        std::unique_ptr<QObject> root = createRoot(engine, &error);
        QVERIFY2(root, qPrintable(error));
        ui::AppRootController* controller = controllerOf(root.get());
        QVERIFY(controller);
        QCOMPARE(controller->backend(), scripted.backend());
        QCOMPARE(services.backend(), scripted.backend());
        // Compares addresses: the session is the backend's own object, not a copy.
        QCOMPARE(services.session(), &scripted.backend()->sessions());
        // The root, `backend()` and `session()` have all asked by now, and they share the result
        // of one call.
        QCOMPARE(connects, 1);
    }

    void engineGivenNoneHasEmptyServices()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QString error;
        std::unique_ptr<QObject> root = createRoot(engine, &error);
        QVERIFY2(root, qPrintable(error));
        ui::AppRootController* controller = controllerOf(root.get());
        QVERIFY(controller);
        QVERIFY(!controller->backend());
        QVERIFY(!controller->loading()); // nobody can be signed in: the sign-in screen shows
        // Asks this engine for its own instance, the one QML sees under that name, since the test
        // holds no services object here.
        auto* services =
            engine.singletonInstance<ui::Services*>(qmlTypeId("Velmora", 1, 0, "Services"));
        QVERIFY(services);
        QVERIFY(!services->backend());
        QVERIFY(!services->session());
    }
};

QTEST_MAIN(TestServices)
#include "tst_services.moc"
