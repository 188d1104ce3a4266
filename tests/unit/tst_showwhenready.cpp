/*
 * Checks when showWhenReady runs its callback: at once, when the root stops loading, when the
 * bound runs out, or not at all once the context object is gone. The loading cases build a
 * LoadingRoot, wait until the scripted backend holds one request, and then answer it or let time
 * pass. That wait has to come before answer(), which replies to a request that must already have
 * arrived.
 */
#include "app/showwhenready.h"
#include "support/scriptedbackend.h"
#include "ui/root/approotcontroller.h"

#include <QTest>
#include <memory>

using velmora::showWhenReady;
using velmora::ui::AppRootController;

namespace {

const QString kDana = QStringLiteral("dana@example.com");

// A root whose stored session has expired: it stays loading until the test answers the
// refresh that start-up waits for.
struct LoadingRoot
{
    // Declared before root, so it is destroyed after the root that uses its backend.
    ScriptedBackend auth;
    AppRootController root;
    LoadingRoot()
    {
        auth.setStoredSession(kDana, true);
        auth.start();
        root.setBackend(auth.backend());
        root.start();
    }
    void answer() { auth.respondHeld(200, auth.sessionFor(kDana)); }
};

} // namespace

class TestShowWhenReady : public QObject
{
    Q_OBJECT
private slots:
    void shownAtOnceWhenTheRootKnows()
    {
        int shown = 0;
        QObject context;
        // With no root there is nothing to wait for, so the callback has run by the time the call
        // returns.
        showWhenReady(nullptr, &context, 60000, [&] { ++shown; });
        QCOMPARE(shown, 1);
        LoadingRoot f;
        QTRY_COMPARE(f.auth.heldCount(), 1);
        f.answer();
        QTRY_VERIFY(!f.root.loading());
        showWhenReady(&f.root, &context, 60000, [&] { ++shown; });
        QCOMPARE(shown, 2);
    }

    void shownWhenTheSessionIsKnown()
    {
        LoadingRoot f;
        QTRY_COMPARE(f.auth.heldCount(), 1);
        int shown = 0;
        QObject context;
        // The bound of 60 seconds is far longer than the checks below wait, so only the answer can
        // make the callback run.
        showWhenReady(&f.root, &context, 60000, [&] { ++shown; });
        QTest::qWait(50);
        QCOMPARE(shown, 0);
        f.answer();
        QTRY_COMPARE(shown, 1);
        QVERIFY(f.root.signedIn());
    }

    // A keyring that does not answer keeps the window hidden for the bound only, and an answer
    // after it shows nothing twice.
    void shownAtTheLatestAfterTheBound()
    {
        LoadingRoot f;
        QTRY_COMPARE(f.auth.heldCount(), 1);
        int shown = 0;
        QObject context;
        showWhenReady(&f.root, &context, 100, [&] { ++shown; });
        QCOMPARE(shown, 0);
        QTRY_COMPARE(shown, 1);
        // The root is still loading, so it was the bound and not an answer that ran the callback.
        QVERIFY(f.root.loading());
        f.answer();
        QTRY_VERIFY(!f.root.loading());
        QTest::qWait(50);
        QCOMPARE(shown, 1);
    }

    void nothingOnceTheWindowIsGone()
    {
        LoadingRoot f;
        QTRY_COMPARE(f.auth.heldCount(), 1);
        int shown = 0;
        auto context = std::make_unique<QObject>();
        showWhenReady(&f.root, context.get(), 100, [&] { ++shown; });
        context.reset();
        f.answer();
        QTRY_VERIFY(!f.root.loading());
        // Waits past the 100 ms bound, so both the answer and the timer have had their chance to
        // run the callback.
        QTest::qWait(200);
        QCOMPARE(shown, 0);
    }
};

QTEST_MAIN(TestShowWhenReady)
#include "tst_showwhenready.moc"
