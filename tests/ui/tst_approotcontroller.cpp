#include "support/fakeauthservice.h"
#include "ui/root/approotcontroller.h"

#include <QSignalSpy>
#include <QTest>

using velmora::ui::AppRootController;

class TestAppRootController : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        FakeAuthService auth;
        AppRootController root;
        Fixture()
        {
            root.setAuth(&auth);
            root.start();
        }
    };

private slots:
    void asksAndSubscribesWithoutWaiting()
    {
        Fixture f;
        QCOMPARE(f.auth.calls(),
                 (QStringList{"currentSession", "subscribeSessionChanges", "watchAuthCallbacks"}));
        QVERIFY(f.root.loading());
        QVERIFY(!f.root.signedIn());
        f.root.start(); // only once
        QCOMPARE(f.auth.calls().size(), 3);
    }

    void firstAnswerDecides_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("no stored session") << "";
        QTest::newRow("stored session") << "dana@example.com";
    }

    void firstAnswerDecides()
    {
        QFETCH(QString, stored);
        Fixture f;
        QSignalSpy signedIn(&f.root, &AppRootController::signedInChanged);
        f.auth.answerSession(stored);
        QTRY_VERIFY(!f.root.loading());
        QCOMPARE(f.root.signedIn(), !stored.isEmpty());
        QCOMPARE(f.root.session().email, stored);
        // Signed in straight from loading: one change, never a signed-out step in between.
        QCOMPARE(signedIn.size(), stored.isEmpty() ? 0 : 1);
    }

    void changeBeforeAnswerKeepsLoading()
    {
        Fixture f;
        f.auth.changeSession(QStringLiteral("dana@example.com"));
        QVERIFY(f.root.loading());
        QVERIFY(f.root.signedIn());
        QCOMPARE(f.root.session().email, QStringLiteral("dana@example.com"));
        f.auth.answerSession(QStringLiteral("dana@example.com"));
        QTRY_VERIFY(!f.root.loading());
        QVERIFY(f.root.signedIn());
    }

    void followsSignInAndSignOut()
    {
        Fixture f;
        f.auth.answerSession(QString());
        QTRY_VERIFY(!f.root.loading());
        QSignalSpy signedIn(&f.root, &AppRootController::signedInChanged);
        f.auth.changeSession(QStringLiteral("dana@example.com"));
        QVERIFY(f.root.signedIn());
        QCOMPARE(f.root.session().id, QStringLiteral("id-dana@example.com"));
        // A refreshed session of the same user is no change of state.
        f.auth.changeSession(QStringLiteral("dana@example.com"));
        QCOMPARE(signedIn.size(), 1);
        f.auth.changeSession(QString());
        QVERIFY(!f.root.signedIn());
        QCOMPARE(signedIn.size(), 2);
    }

    void oauthErrorIsKeptAndNeverCleared()
    {
        Fixture f;
        f.auth.answerSession(QString());
        QTRY_VERIFY(!f.root.loading());
        QVERIFY(f.root.oauthError().isEmpty());
        f.auth.reportCallbackError(QStringLiteral("access_denied"));
        QCOMPARE(f.root.oauthError(), QStringLiteral("access_denied"));
        f.auth.changeSession(QStringLiteral("dana@example.com"));
        f.auth.changeSession(QString());
        QCOMPARE(f.root.oauthError(), QStringLiteral("access_denied"));
        f.auth.reportCallbackError(QStringLiteral("Later error"));
        QCOMPARE(f.root.oauthError(), QStringLiteral("Later error"));
    }

    void goingAwayEndsSubscriptionsAndIgnoresLateAnswer()
    {
        FakeAuthService auth;
        auto* root = new AppRootController;
        root->setAuth(&auth);
        root->start();
        QCOMPARE(auth.sessionSubscribers(), 1);
        QCOMPARE(auth.callbackWatchers(), 1);
        delete root;
        QCOMPARE(auth.sessionSubscribers(), 0);
        QCOMPARE(auth.callbackWatchers(), 0);
        auth.answerSession(QStringLiteral("dana@example.com"));
        QCoreApplication::processEvents();
        auth.changeSession(QString()); // no subscriber left
    }

    void withoutServiceNothingStarts()
    {
        AppRootController root;
        root.start();
        QVERIFY(root.loading());
        FakeAuthService auth;
        root.setAuth(&auth);
        root.start();
        QCOMPARE(auth.calls().size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestAppRootController)
#include "tst_approotcontroller.moc"
