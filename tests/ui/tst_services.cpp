// The views' shared services: the one instance start-up gives to its engine, and the empty one of
// an engine given none.
#include "backend/backendclient.h"
#include "support/fakeauthservice.h"
#include "ui/root/approotcontroller.h"
#include "ui/root/services.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <memory>

using namespace velmora;

namespace {

std::unique_ptr<QObject> createRoot(QQmlEngine& engine, QString* error)
{
    QQmlComponent component(&engine);
    component.setData("import Velmora\nAppRoot { width: 100; height: 100 }", QUrl());
    std::unique_ptr<QObject> object(component.create());
    if (!object)
        *error = component.errorString();
    return object;
}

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
        std::unique_ptr<backend::BackendClient> client = backend::BackendClient::create(
            QStringLiteral("http://127.0.0.1:9"), QStringLiteral("key"), {}, &error);
        QVERIFY2(client, qPrintable(error));
        FakeAuthService session;
        ui::Services services(client.get(), &session);
        {
            QQmlEngine engine;
            engine.addImportPath(QStringLiteral("qrc:/"));
            services.attachTo(engine);
            std::unique_ptr<QObject> root = createRoot(engine, &error);
            QVERIFY2(root, qPrintable(error));
            ui::AppRootController* controller = controllerOf(root.get());
            QVERIFY(controller);
            QCOMPARE(controller->auth(), &session);
            QCOMPARE(controller->backend(), client.get());
            QVERIFY(controller->loading()); // it asked for the stored session
            root.reset();
        }
        // The engine never took the instance over: it and what it holds are still there.
        QCOMPARE(services.session(), &session);
        QCOMPARE(services.backend(), client.get());
    }

    void madeOnceOnFirstUse()
    {
        FakeAuthService session;
        int connects = 0;
        ui::Services services([&]() -> ui::Services::Parts {
            ++connects;
            return {nullptr, &session};
        });
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        services.attachTo(engine);
        QCOMPARE(connects, 0);
        QString error;
        std::unique_ptr<QObject> root = createRoot(engine, &error);
        QVERIFY2(root, qPrintable(error));
        ui::AppRootController* controller = controllerOf(root.get());
        QVERIFY(controller);
        QCOMPARE(controller->auth(), &session);
        QVERIFY(!controller->backend());
        QCOMPARE(services.session(), &session);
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
        QVERIFY(!controller->auth());
        QVERIFY(!controller->backend());
        QVERIFY(!controller->loading()); // nobody can be signed in: the sign-in screen shows
        auto* services =
            engine.singletonInstance<ui::Services*>(qmlTypeId("Velmora", 1, 0, "Services"));
        QVERIFY(services);
        QVERIFY(!services->session());
        QVERIFY(!services->backend());
    }
};

QTEST_MAIN(TestServices)
#include "tst_services.moc"
