// Runs one QML test file (-input) with the program's QML module, its fonts and its stored images
// (by the resource origin and by the image provider).
#include "shell/assetimageprovider.h"
#include "shell/assetstore.h"
#include "shell/resourcenetwork.h"

#include <QFontDatabase>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(VelmoraTestPlugin)

class Setup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        const auto& store = velmora::shell::AssetStore::embedded();
        for (const QByteArray& key : store.keys()) {
            if (!key.startsWith("/fonts/") || !(key.endsWith(".ttf") || key.endsWith(".otf")))
                continue;
            if (const auto bytes = store.read(key))
                QFontDatabase::addApplicationFontFromData(*bytes);
        }
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->setNetworkAccessManagerFactory(&m_network);
        engine->addImageProvider(
            QString::fromLatin1(velmora::shell::kAssetImageProvider),
            new velmora::shell::AssetImageProvider(velmora::shell::AssetStore::embedded()));
        engine->addImportPath(QStringLiteral("qrc:/"));
    }

private:
    velmora::shell::ResourceNetworkFactory m_network{velmora::shell::AssetStore::embedded()};
};

QUICK_TEST_MAIN_WITH_SETUP(velmora_ui, Setup)

#include "runner.moc"
