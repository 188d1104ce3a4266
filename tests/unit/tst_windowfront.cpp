/*
 * Checks that bringToFront gives the focus to a window that lies behind another or is minimised.
 * Each data row is a window state: the test shows two windows, puts the first into that state and
 * calls bringToFront on it.
 */
#include "shell/windowfront.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

using namespace velmora::shell;

class TestWindowFront : public QObject
{
    Q_OBJECT
private slots:
    void windowBehindAnotherTakesTheFocus_data()
    {
        QTest::addColumn<Qt::WindowStates>("states");
        QTest::newRow("normal") << Qt::WindowStates(Qt::WindowNoState);
        QTest::newRow("minimised") << Qt::WindowStates(Qt::WindowMinimized);
        QTest::newRow("minimised from maximised")
            << Qt::WindowStates(Qt::WindowMinimized | Qt::WindowMaximized);
    }
    void windowBehindAnotherTakesTheFocus()
    {
        QFETCH(Qt::WindowStates, states);
        QWindow app;
        app.resize(200, 100);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QWindow browser;
        browser.resize(200, 100);
        browser.show();
        QVERIFY(QTest::qWaitForWindowActive(&browser));
        app.setWindowStates(states);
        // The first window must have lost the focus, or the check after the call would prove
        // nothing.
        QTRY_VERIFY(!app.isActive());

        bringToFront(app);
        QTRY_VERIFY(app.isActive());
        // Only the minimised flag is cleared: minimised and maximised together become maximised,
        // not normal.
        QCOMPARE(app.windowStates(), states & ~Qt::WindowMinimized);
        QCOMPARE(QGuiApplication::focusWindow(), &app);
    }
};

QTEST_MAIN(TestWindowFront)
#include "tst_windowfront.moc"
