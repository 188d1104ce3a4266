/*
 * Loads the real sign-in screen and compares the pictures it shows with the list decoded ahead for
 * it. The provider, the import path and the prefetch must be in place before the source is set,
 * because loading the screen starts its image requests. The provider's counts then show whether
 * list and screen agree.
 */
#include "shell/assetimageprovider.h"
#include "shell/assetstore.h"
#include "ui/signin/signinpictures.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTest>

using velmora::shell::AssetImageProvider;
using velmora::shell::AssetStore;

namespace {

void collectPictures(QQuickItem* item, QList<QQuickItem*>* out)
{
    // Matched by class name, which inherits() also finds in derived types such as Image. An item
    // without a source requests nothing and would upset the count.
    if (item->inherits("QQuickImageBase") && !item->property("source").toUrl().isEmpty())
        out->append(item);
    const auto children = item->childItems();
    for (QQuickItem* child : children)
        collectPictures(child, out);
}

} // namespace

class TestSignInPictures : public QObject
{
    Q_OBJECT
private slots:
    // The program decodes the sign-in screen's pictures while its interface compiles, from a list
    // of its own: the screen must find every one of them decoded, and none decoded for nothing.
    void screenFindsItsPicturesDecoded()
    {
        QQuickView view;
        auto* provider = new AssetImageProvider(AssetStore::embedded());
        // The engine takes ownership, so the provider isn't deleted here and stays valid while the
        // view lives.
        view.engine()->addImageProvider(QString::fromLatin1(velmora::shell::kAssetImageProvider),
                                        provider);
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        QList<AssetImageProvider::Picture> early;
        for (const auto& shown : velmora::ui::signInPictures(view.screen()->devicePixelRatio()))
            early.append({shown.key, shown.requestedSize});
        provider->prefetch(early);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(800, 600);
        view.setSource(QUrl(QStringLiteral("qrc:/Velmora/ui/signin/SignInScreen.qml")));
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().value(0).toString()));
        view.show();

        QList<QQuickItem*> pictures;
        collectPictures(view.rootObject(), &pictures);
        QVERIFY(pictures.size() >= 7);
        // Images may load after the scene is built, so the counts are read only once all are
        // ready.
        QTRY_VERIFY(std::all_of(pictures.begin(), pictures.end(), [](QQuickItem* picture) {
            return picture->property("status").toInt() == 1; // Ready
        }));
        const AssetImageProvider::PrefetchUse use = provider->prefetchUse();
        QCOMPARE(use.decodedOnRequest, 0);
        QCOMPARE(use.unused, 0);
        QCOMPARE(use.served, int(pictures.size()));
    }
};

QTEST_MAIN(TestSignInPictures)
#include "tst_signinpictures.moc"
