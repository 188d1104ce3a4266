#include "shell/assetimageprovider.h"
#include "shell/assetstore.h"
#include "support/scriptedbackend.h"
#include "ui/root/workspacefonts.h"
#include "ui/signin/signinfonts.h"
#include "ui/signin/signinpictures.h"
#include "ui/style/theme.h"

#include <QDirIterator>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <limits>

using velmora::shell::AssetImageProvider;
using velmora::shell::AssetStore;

namespace {

void collectPictures(QQuickItem* item, QList<QQuickItem*>* out)
{
    if (item->inherits("QQuickImageBase") && !item->property("source").toUrl().isEmpty())
        out->append(item);
    const auto children = item->childItems();
    for (QQuickItem* child : children)
        collectPictures(child, out);
}

// A font as the engine cache tells fonts apart, for the texts this test looks at.
QString fontKey(const QFont& font)
{
    return font.family() + u' ' + QString::number(font.weight()) + u' ' +
           QString::number(font.pixelSize());
}

void collectTextFonts(QQuickItem* item, QSet<QString>* out)
{
    if (item->inherits("QQuickText") || item->inherits("QQuickTextInput") ||
        item->inherits("QQuickTextEdit"))
        out->insert(fontKey(item->property("font").value<QFont>()));
    const auto children = item->childItems();
    for (QQuickItem* child : children)
        collectTextFonts(child, out);
}

// How the fonts of the texts under `screen` differ from those made ready: texts in a font not
// made ready, fonts made ready that no text uses, a font listed twice. Empty when they agree.
QString fontMismatch(QQuickItem* screen, const QList<QFont>& madeReady)
{
    QSet<QString> shown;
    collectTextFonts(screen, &shown);
    QSet<QString> ready;
    for (const QFont& font : madeReady)
        ready.insert(fontKey(font));
    const auto join = [](const QSet<QString>& keys) {
        return QStringList(keys.cbegin(), keys.cend()).join(u", ");
    };
    QStringList problems;
    if (shown.size() < 5)
        problems << QStringLiteral("only %1 fonts shown").arg(shown.size());
    if (ready.size() != madeReady.size())
        problems << QStringLiteral("a font listed twice");
    if (const QSet<QString> missing = shown - ready; !missing.isEmpty())
        problems << QStringLiteral("not made ready: ") + join(missing);
    if (const QSet<QString> unused = ready - shown; !unused.isEmpty())
        problems << QStringLiteral("made for nothing: ") + join(unused);
    return problems.join(u"; ");
}

} // namespace

class TestFirstFrame : public QObject
{
    Q_OBJECT
private slots:
    // The program decodes the sign-in screen's pictures while its interface compiles, from a list
    // of its own: the screen must find every one of them decoded, and none decoded for nothing.
    void screenFindsItsPicturesDecoded()
    {
        QQuickView view;
        auto* provider = new AssetImageProvider(AssetStore::embedded());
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
        QTRY_VERIFY(std::all_of(pictures.begin(), pictures.end(), [](QQuickItem* picture) {
            return picture->property("status").toInt() == 1; // Ready
        }));
        const AssetImageProvider::PrefetchUse use = provider->prefetchUse();
        QCOMPARE(use.decodedOnRequest, 0);
        QCOMPARE(use.unused, 0);
        QCOMPARE(use.served, int(pictures.size()));
    }

    // The program makes the sign-in screen's fonts ready while its interface compiles, from a list
    // of its own: every text of the screen must be in one of them, and none made for nothing.
    void screenTextsUseTheFontsMadeReady()
    {
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(800, 600);
        view.setSource(QUrl(QStringLiteral("qrc:/Velmora/ui/signin/SignInScreen.qml")));
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().value(0).toString()));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        const QString mismatch = fontMismatch(view.rootObject(), velmora::ui::signInFonts());
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    // The same for the workspace a stored session opens on, with its chat list empty: the texts
    // that a list of chats shows instead are in the same fonts.
    void workspaceTextsUseTheFontsMadeReady()
    {
        ScriptedBackend auth;
        auth.setStoredSession(QStringLiteral("dana@example.com"), false);
        auth.start();
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setInitialProperties(
            {{QStringLiteral("backendClient"), QVariant::fromValue(auth.backend())}});
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(800, 600);
        view.setSource(QUrl(QStringLiteral("qrc:/Velmora/ui/root/AppRoot.qml")));
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().value(0).toString()));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QQuickItem* workspace = nullptr;
        QTRY_VERIFY((workspace = view.rootObject()->findChild<QQuickItem*>(
                         QStringLiteral("workspace"))) != nullptr);

        const QString mismatch = fontMismatch(workspace, velmora::ui::workspaceFonts());
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    // The stored variant a picture shown `px` wide is decoded from: the smallest made at build
    // time that is at least that wide, else the picture itself.
    void pictureVariants_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<qreal>("px");
        QTest::addColumn<QString>("variant");

        const QString png = QStringLiteral("/assets/a.png");
        QTest::newRow("small") << png << qreal(21) << QStringLiteral("/assets/a@42.png");
        QTest::newRow("exactly 64") << png << qreal(64) << QStringLiteral("/assets/a@64.png");
        QTest::newRow("just over 64") << png << qreal(64.5) << QStringLiteral("/assets/a@84.png");
        // The sign-in pictures' own widths at a pixel ratio of 1, stored as they are asked for.
        QTest::newRow("a sign-in width") << png << qreal(92) << QStringLiteral("/assets/a@92.png");
        QTest::newRow("between two") << png << qreal(121) << QStringLiteral("/assets/a@128.png");
        QTest::newRow("exactly 256") << png << qreal(256) << QStringLiteral("/assets/a@256.png");
        QTest::newRow("wider than any") << png << qreal(257) << png;
        QTest::newRow("no width") << png << std::numeric_limits<qreal>::quiet_NaN() << png;
        QTest::newRow("not a PNG")
            << QStringLiteral("/assets/a.svg") << qreal(20) << QStringLiteral("/assets/a.svg");
    }

    void pictureVariants()
    {
        QFETCH(QString, key);
        QFETCH(qreal, px);
        QFETCH(QString, variant);
        QCOMPARE(velmora::ui::Theme::pictureVariant(key, px), variant);
        QCOMPARE(velmora::ui::Theme().picture(key, px), QStringLiteral("image://asset") + variant);
    }

    // A view that names a value of QML's Qt namespace (`Qt.AlignLeft`) has it looked up at run
    // time, and the first such lookup costs about 3 ms in front of the screen that makes it: the
    // views take those values from QtValue. Qt's functions (`Qt.binding()`) are not affected.
    void viewsNameNoQtNamespaceValue()
    {
        static const QRegularExpression comment(QStringLiteral("//[^\n]*"));
        static const QRegularExpression text(QStringLiteral("\"(?:[^\"\\\\\n]|\\\\.)*\""));
        static const QRegularExpression value(QStringLiteral("\\bQt\\.[A-Z]\\w*"));
        QStringList found;
        int views = 0;
        QDirIterator it(QStringLiteral(":/Velmora/ui"), {QStringLiteral("*.qml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            ++views;
            QString source = QString::fromUtf8(file.readAll());
            source.remove(comment).remove(text);
            for (auto match = value.globalMatch(source); match.hasNext();)
                found << file.fileName() + u' ' + match.next().captured();
        }
        QVERIFY(views > 20);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
    }
};

QTEST_MAIN(TestFirstFrame)
#include "tst_firstframe.moc"
