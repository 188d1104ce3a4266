#include "app/application.h"

#include "app/hostbridgeservices.h"
#include "app/showwhenready.h"
#include "appconfig.h"
#include "backend/backendclient.h"
#include "backend/sessionmanager.h"
#include "shell/assetimageprovider.h"
#include "shell/assetstore.h"
#include "shell/hostservices.h"
#include "shell/resourcenetwork.h"
#include "shell/singleinstance.h"
#include "shell/windowfront.h"
#include "ui/root/approotcontroller.h"
#include "ui/root/services.h"
#include "ui/root/workspacefonts.h"
#include "ui/signin/signinfonts.h"
#include "ui/signin/signinpictures.h"
#include "ui/style/theme.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <cstdio>
#include <optional>

namespace velmora {

namespace {

const QUrl kAppRoot(QStringLiteral("qrc:/Velmora/ui/root/AppRoot.qml"));
// What the root shows once someone is signed in, and while nobody is; it loads them by these
// addresses.
const QUrl kWorkspace(QStringLiteral("qrc:/Velmora/ui/root/Workspace.qml"));
const QUrl kSignInScreen(QStringLiteral("qrc:/Velmora/ui/signin/SignInScreen.qml"));
// A variant made at build time: decoding the 1024 px mascot for a 32 px icon costs ~4 MiB.
const QByteArray kIconKey("/assets/master-CDJwhBoJ@64.png");

// Every text names its family, but each measures itself once with the default font before its
// own is set: with the platform's default that loads a font engine, and its fallbacks, that no
// text shows.
void useBodyFamilyByDefault()
{
    QFont font = QGuiApplication::font();
    font.setFamilies({ui::Theme::bodyFamilyName()});
    QGuiApplication::setFont(font);
}

void registerFonts(const shell::AssetStore& store)
{
    for (const QByteArray& key : store.keys()) {
        if (!key.startsWith("/fonts/") || !(key.endsWith(".ttf") || key.endsWith(".otf")))
            continue;
        // In place when stored as is: only the parts the font engine reads are loaded.
        if (const QByteArray inPlace = store.plainView(key); !inPlace.isEmpty())
            QFontDatabase::addApplicationFontFromData(inPlace);
        else if (const auto bytes = store.read(key))
            QFontDatabase::addApplicationFontFromData(*bytes);
    }
}

QIcon windowIcon(const shell::AssetStore& store)
{
    const auto bytes = store.read(kIconKey);
    if (!bytes)
        return {};
    const QImage image = shell::readPng(*bytes);
    if (image.isNull())
        return {};
    return QIcon(QPixmap::fromImage(image));
}

// What the sign-in screen shows from its first frame, for the image provider to decode ahead.
QList<shell::AssetImageProvider::Picture> firstPictures(const QQuickView& view)
{
    QList<shell::AssetImageProvider::Picture> pictures;
    for (const ui::ShownPicture& shown :
         ui::signInPictures(view.screen() ? view.screen()->devicePixelRatio() : 1))
        pictures.append({shown.key, shown.requestedSize});
    return pictures;
}

// The one backend client, from the build's settings unless start-up was given others; null when
// they fail its checks (then the reason has been logged).
std::unique_ptr<backend::BackendClient> connectBackend(HostBridgeServices& links,
                                                       const StartupHooks& hooks)
{
    backend::BackendClient::Options options;
    options.urlOpener = &links;
    options.deepLinks = &links;
    options.appId = QString::fromUtf8(config::kAppId);
    options.version = QString::fromUtf8(config::kVersion);
    options.siteName = QString::fromUtf8(config::kSiteName);
    options.authRedirectUrl = QString::fromUtf8(config::kAuthRedirectUrl);
    const QString url =
        hooks.backendUrl.isEmpty() ? QString::fromUtf8(config::kBackendUrl) : hooks.backendUrl;
    const QString key = hooks.backendPublicKey.isEmpty()
                            ? QString::fromUtf8(config::kBackendPublicKey)
                            : hooks.backendPublicKey;
    QString configurationError;
    std::unique_ptr<backend::BackendClient> client =
        backend::BackendClient::create(url, key, std::move(options), &configurationError);
    if (!client)
        qWarning("velmora: no backend: %s", qUtf8Printable(configurationError));
    return client;
}

int fail(const QString& what)
{
    // The one message the host ever writes: no window stays open after it.
    std::fprintf(stderr, "velmora: %s\n", qUtf8Printable(what.simplified()));
    return kStartupFailureStatus;
}

} // namespace

int runApplication(QGuiApplication& app, const QStringList& arguments, const StartupHooks& hooks)
{
    const LaunchSettings config = LaunchSettings::fromBuild();
    app.setApplicationName(config.productName);
    app.setApplicationVersion(config.version);
    app.setDesktopFileName(config.identifier);
    useBodyFamilyByDefault();

    // Host services before any window: the URL opener, then deep links reading the command line.
    shell::HostServices host(config.deepLinkSchemes);
    const std::optional<QString> startLink = host.deepLinks().intake(arguments);
    const QString socketName = shell::handoverSocketName(config.identifier);
    if (startLink && shell::handOverLink(socketName, *startLink))
        return 0; // the running instance has the link
    // A link handed over brings the window (once there) to the front, above the browser.
    QPointer<QWindow> window;
    shell::SingleInstanceServer handover(socketName, [&host, &window](const QString& link) {
        host.deepLinks().deliver(link);
        if (window)
            shell::bringToFront(*window);
    });
    if (hooks.onHostServices)
        hooks.onHostServices(host);

    QDir().mkpath(config.dataFolder());
    const shell::AssetStore& store = shell::AssetStore::embedded();

    shell::ResourceNetworkFactory networkFactory(store);
    // Made after the backend client (below), released after it.
    std::optional<QQuickView> madeView;

    HostBridgeServices links(host.bridge());
    std::unique_ptr<backend::BackendClient> client;
    ui::Services services([&]() -> backend::BackendClient* {
        client = connectBackend(links, hooks);
        if (client && madeView)
            client->sessions().followWindow(&*madeView);
        return client.get();
    });
    // The stored session is read from here on, while the window and its interface are made: the
    // read waits on the secret service, the load on the QML loader's thread, and the root shows
    // nothing before both.
    if (hooks.rootOverride.isEmpty())
        (void)services.backend();

    QQuickView& view = madeView.emplace();
    window = &view;
    if (client)
        client->sessions().followWindow(&view);
    view.engine()->setNetworkAccessManagerFactory(&networkFactory);
    auto* pictures = new shell::AssetImageProvider(store);
    view.engine()->addImageProvider(QString::fromLatin1(shell::kAssetImageProvider), pictures);
    view.engine()->setOfflineStoragePath(config.dataFolder() + QStringLiteral("/storage"));
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    QObject::connect(view.engine(), &QQmlEngine::quit, &app, &QGuiApplication::quit);

    const WindowSettings& wc = config.window;
    view.setTitle(wc.title);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(qRound(wc.width), qRound(wc.height));
    view.setMinimumSize(QSize(qRound(wc.minWidth), qRound(wc.minHeight)));
    view.setColor(QColor(0x0b, 0x11, 0x20));

    services.attachTo(*view.engine());
    // The views go first, then the services, while the host and the window still exist.
    const auto releaseViews = qScopeGuard([&view] { view.setSource(QUrl()); });

    int sceneGraphFailure = 0;
    QObject::connect(&view, &QQuickWindow::sceneGraphError, &app,
                     [&](QQuickWindow::SceneGraphError, const QString& message) {
                         sceneGraphFailure =
                             fail(QStringLiteral("cannot create the window: ") + message);
                         view.hide();
                         app.exit(sceneGraphFailure);
                     });
    QMetaObject::Connection firstFrame;
    firstFrame = QObject::connect(&view, &QQuickWindow::frameSwapped, &app, [&] {
        QObject::disconnect(firstFrame);
        if (hooks.onFirstFrame)
            hooks.onFirstFrame(view);
        // Decoding the mascot is not needed for the first frame.
        view.setIcon(windowIcon(store));
    });

    if (hooks.onWindowCreated)
        hooks.onWindowCreated(view);
    const QUrl rootUrl = hooks.rootOverride.isEmpty() ? kAppRoot : hooks.rootOverride;
    auto* rootComponent = new QQmlComponent(view.engine(), &view);
    int uiFailure = 0;
    bool rootDone = false;
    // The first screen's font engines are made while the window's thread would otherwise wait for
    // the loader (and the keyring), not while the screen is built; one the screen has made itself
    // by then costs a look-up. One per turn of the event loop: the loader's thread calls into this
    // one as it imports modules, and must not wait long for it.
    QList<QFont> fontsToMake;
    QTimer fontMaker;
    fontMaker.setInterval(0);
    QObject::connect(&fontMaker, &QTimer::timeout, &app, [&fontsToMake, &fontMaker] {
        if (fontsToMake.isEmpty()) {
            fontMaker.stop();
            return;
        }
        // Shaping a word also readies the font's shaper, which the screen's first text needs.
        (void)QFontMetricsF(fontsToMake.takeFirst()).horizontalAdvance(QStringLiteral("Velmora"));
    });
    const auto showRoot = [&] {
        if (rootDone || rootComponent->isLoading())
            return;
        rootDone = true;
        QObject* root = rootComponent->isReady() ? rootComponent->create() : nullptr;
        auto* item = qobject_cast<QQuickItem*>(root);
        if (!item) {
            delete root;
            QStringList errors;
            for (const QQmlError& error : rootComponent->errors())
                errors << error.toString();
            uiFailure = fail(QStringLiteral("cannot create the user interface: ") +
                             errors.join(QStringLiteral("; ")));
            app.exit(uiFailure);
            return;
        }
        view.setContent(rootUrl, rootComponent, item);
        // Shown behind two queued calls, after what the root's creation queued: the screen is up
        // sooner that way than when the window is shown at once (bench_firstscreen).
        const auto show = [&view, &wc] {
            view.show();
            if (wc.focused)
                view.requestActivate();
        };
        const auto showSoon = [&view, show] {
            QMetaObject::invokeMethod(
                &view,
                [&view, show] { QMetaObject::invokeMethod(&view, show, Qt::QueuedConnection); },
                Qt::QueuedConnection);
        };
        // While the stored session is still being read the root shows nothing: the window waits
        // for the screen it will show, so that its first frame is that screen, not a blank one
        // that the screen follows a frame later. A keyring slow to answer delays it only so long.
        auto* rootController = item->property("controller").value<ui::AppRootController*>();
        showWhenReady(rootController, &view, hooks.showAtLatestMs, showSoon);
        // A screen made with the root has made the fonts that were left itself.
        if (rootController && !rootController->loading())
            fontMaker.stop();
    };
    const QMetaObject::Connection rootLoaded =
        QObject::connect(rootComponent, &QQmlComponent::statusChanged, &app, showRoot);
    const auto forgetRoot = qScopeGuard([&rootLoaded] { QObject::disconnect(rootLoaded); });
    rootComponent->loadUrl(rootUrl, QQmlComponent::Asynchronous);
    // The screen the root will most likely show compiles on the loader's thread while the
    // keyring answers, not on the window's thread once it has; the other compiles only if shown.
    const bool restoring = client && client->sessions().mayRestoreSession();
    if (hooks.rootOverride.isEmpty())
        new QQmlComponent(view.engine(), restoring ? kWorkspace : kSignInScreen,
                          QQmlComponent::Asynchronous, &view);
    // Once the loader's thread has its work: links are read by the event loop only, and the
    // socket's set-up would otherwise hold back the interface's loading.
    // Fails when another instance listens already: links then keep going to that one.
    (void)handover.listen();
    // The fonts go in while the loader's thread compiles the interface. Nothing is laid out yet,
    // so the window need not hear of them: it would drop every text cache at its first frame.
    {
        const QSignalBlocker quiet(&app);
        registerFonts(store);
    }
    // The sign-in screen asks for its pictures only as it completes, and decoding them then puts
    // them a frame behind the screen: they are decoded now, while the interface compiles.
    if (hooks.rootOverride.isEmpty()) {
        if (!restoring)
            pictures->prefetch(firstPictures(view));
        fontsToMake = restoring ? ui::workspaceFonts() : ui::signInFonts();
        fontMaker.start();
    }
    showRoot();
    if (uiFailure)
        return uiFailure; // failed before the event loop ran
    const int status = app.exec();
    return sceneGraphFailure ? sceneGraphFailure : uiFailure ? uiFailure : status;
}

} // namespace velmora
