/*
 * Runs the whole application inside the test through runApplication and checks its exit status,
 * its first window and the fonts it looks up. The onFirstFrame hook does the looking: it gets the
 * live view, copies what is needed into locals and closes the view, which lets runApplication
 * return. The comparisons come after that return. The font test also reads Qt's log through a
 * message handler that shares two globals with it, so both must be put back when the test ends.
 */
#include "app/application.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <memory>

using namespace velmora;

namespace {

// The families the font database was asked for, read from its matching log.
QStringList* fontRequests = nullptr;
// The handler that was active before the font test; other messages are passed on to it.
QtMessageHandler previousHandler = nullptr;

// Messages of the font matching category are taken out of the log while a test collects them;
// everything else goes on to the previous handler.
void recordFontRequests(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (fontRequests && qstrcmp(context.category, "qt.text.font.match") == 0) {
        // The group ends at the first blank followed by a bracket, so "family: Space Grotesk ["
        // gives "Space Grotesk", inner blank included. One message may hold several such entries,
        // hence the global match.
        static const QRegularExpression family(QStringLiteral("family: ([^\\[\\n]+?) \\["));
        for (auto it = family.globalMatch(message); it.hasNext();)
            fontRequests->append(it.next().captured(1));
        return;
    }
    previousHandler(type, context, message);
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void opensWindowShowsStoredImageAndExitsZeroOnClose()
    {
        bool sawFrame = false;
        QString title;
        QSize size;
        QColor rootColor;
        // Stays at -1, which is no Image status, if the component cannot be created, so the
        // comparison at the end fails.
        int imageStatus = -1;
        QSize imageSize;
        QString bodyFamily;
        StartupHooks hooks;
        hooks.onFirstFrame = [&](QQuickView& view) {
            sawFrame = true;
            title = view.title();
            size = view.size();
            rootColor = view.rootObject()->property("color").value<QColor>();
            // The bundled fonts go in while the interface loads: they must be there by now.
            bodyFamily = QFontInfo(QFont(QStringLiteral("Inter"))).family();
            // Uses the view's own engine, so the image is loaded with the same set-up as the
            // interface.
            QQmlComponent component(view.engine());
            component.setData("import QtQuick\nImage { source: "
                              "\"corvel://localhost/assets/master-CDJwhBoJ.png\" }",
                              QUrl());
            std::unique_ptr<QObject> image(component.create());
            if (image) {
                // Image.Loading is 2.
                (void)QTest::qWaitFor([&] { return image->property("status").toInt() != 2; },
                                      10000);
                imageStatus = image->property("status").toInt();
                imageSize = image->property("sourceSize").toSize();
            }
            view.close();
        };
        const int status = runApplication(*qApp, {QStringLiteral("velmora")}, hooks);
        QCOMPARE(status, 0);
        QVERIFY(sawFrame);
        QCOMPARE(title, QStringLiteral("Velmora"));
        QCOMPARE(size, QSize(800, 600));
        QCOMPARE(rootColor, QColor("#0b1120"));
        QCOMPARE(bodyFamily, QStringLiteral("Inter"));
        QCOMPARE(imageStatus, 1); // Image.Ready
        QCOMPARE(imageSize, QSize(1024, 1024));
    }

    // The first screen's texts all name a bundled family. None may cost a lookup of the system's
    // fonts: not through a family we do not ship, nor through the default font a text measures
    // itself with before its own is set.
    void firstScreenAsksForBundledFontsOnly()
    {
        QStringList requests;
        fontRequests = &requests;
        previousHandler = qInstallMessageHandler(recordFontRequests);
        // The handler can only collect lookups if this category's debug output is switched on.
        QLoggingCategory::setFilterRules(QStringLiteral("qt.text.font.match.debug=true"));
        // A failed check returns from the function early, so the clean-up sits in a guard. Without
        // it fontRequests would go on pointing at a local list that no longer exists.
        const auto restore = qScopeGuard([] {
            QLoggingCategory::setFilterRules(QString());
            qInstallMessageHandler(previousHandler);
            fontRequests = nullptr;
        });
        StartupHooks hooks;
        QStringList byFirstFrame;
        hooks.onFirstFrame = [&](QQuickView& view) {
            // A copy, because requests may keep growing while the application shuts down and only
            // lookups up to the first frame are judged.
            byFirstFrame = requests;
            view.close();
        };
        QCOMPARE(runApplication(*qApp, {QStringLiteral("velmora")}, hooks), 0);
        // An empty list would pass the loop below without checking anything, so at least the body
        // family must have been seen.
        QVERIFY2(byFirstFrame.contains(QStringLiteral("Inter")),
                 "the font database logged no lookup of the body family");
        const QSet<QString> bundled{QStringLiteral("Inter"), QStringLiteral("Space Grotesk")};
        for (const QString& family : std::as_const(byFirstFrame))
            QVERIFY2(bundled.contains(family), qPrintable(family));
    }

    void rootThatCannotBeCreatedEndsWith101()
    {
        StartupHooks hooks;
        hooks.rootOverride = QUrl(QStringLiteral("qrc:/no/such/Root.qml"));
        bool frame = false;
        hooks.onFirstFrame = [&](QQuickView& view) {
            frame = true;
            view.close();
        };
        QCOMPARE(runApplication(*qApp, {QStringLiteral("velmora")}, hooks), kStartupFailureStatus);
        // Start-up has to fail before any frame is drawn, and it must leave no window behind.
        QVERIFY(!frame);
        QCOMPARE(QGuiApplication::topLevelWindows().size(), 0);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
