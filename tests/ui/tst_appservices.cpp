/*
 * Checks the lifetime of the services that AppServices hands out to the whole program: one
 * instance of each until reset(), then none of the old ones left. Before each test init() installs
 * a host description, and after it cleanup() resets the services, so no test sees another's
 * instances. The last test creates a root from QML without giving it a service and expects it to
 * pick up the shared one.
 */
#include "appconfig.h"
#include "approotcontroller.h"
#include "appservices.h"
#include "backendclient.h"
#include "hostbridgeservices.h"
#include "hostservices.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <memory>

using namespace velmora;

namespace {

class NoBrowser : public shell::UrlLauncher
{
public:
    // Answers each launch with an error text, so no test can open a real browser.
    std::optional<QString> launch(const QString&) override { return QStringLiteral("no browser"); }
};

} // namespace

class TestAppServices : public QObject
{
    Q_OBJECT

    shell::HostServices m_host{QStringList{QStringLiteral("velmora")},
                               std::make_unique<NoBrowser>()};
    // Built from the bridge of m_host, so it must stay declared after it: members are constructed
    // in this order and destroyed in reverse.
    backend::HostBridgeServices m_links{m_host.bridge()};

private slots:
    void init()
    {
        ui::AppServices::Host host;
        // One object plays both roles. The host holds plain pointers to it, and as a member of the
        // test class it outlives every reset.
        host.urlOpener = &m_links;
        host.deepLinks = &m_links;
        host.appId = QString::fromUtf8(config::kAppId);
        host.version = QString::fromUtf8(config::kVersion);
        host.siteName = QString::fromUtf8(config::kSiteName);
        host.authRedirectUrl = QString::fromUtf8(config::kAuthRedirectUrl);
        ui::AppServices::setHost(host);
    }
    void cleanup() { ui::AppServices::reset(); }

    void oneClientUntilReset()
    {
        // A QPointer turns null when its object is deleted, which is how the checks after reset()
        // see that the old instances are gone.
        QPointer<backend::BackendClient> client = ui::AppServices::backend();
        QVERIFY(client);
        QCOMPARE(ui::AppServices::backend(), client.data());
        QPointer<ui::AuthService> auth = ui::AppServices::auth();
        QVERIFY(auth);
        QCOMPARE(ui::AppServices::auth(), auth.data());
        ui::AppServices::reset();
        QVERIFY(!client);
        QVERIFY(!auth);
    }

    void rootWithoutServiceTakesTheProgramsOwn()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import Velmora\nAppRootController {}", QUrl());
        // Declared after the engine, so the root is destroyed before the engine that created it,
        // even when a check fails early.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto* root = qobject_cast<ui::AppRootController*>(object.get());
        QVERIFY(root);
        QCOMPARE(root->auth(), ui::AppServices::auth());
        QVERIFY(root->loading()); // it asked for the stored session
        object.reset();
        // QML never took the service over: it is still there for the next root.
        QVERIFY(ui::AppServices::auth());
    }
};

QTEST_MAIN(TestAppServices)
#include "tst_appservices.moc"
