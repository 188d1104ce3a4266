#include "backend/sessionmanager.h"
#include "support/scriptedbackend.h"
#include "ui/root/approotcontroller.h"

#include <QSignalSpy>
#include <QTest>

using velmora::ui::AppRootController;

namespace {

const QString kDana = QStringLiteral("dana@example.com");
const QString kDenied = QStringLiteral("velmora://auth-callback?error=access_denied");

} // namespace

class TestAppRootController : public QObject
{
    Q_OBJECT

    // The root on a client whose stored session (when there is one) has expired, so that
    // start-up waits for its refresh, which the server holds until the test answers.
    struct Fixture
    {
        ScriptedBackend auth;
        AppRootController root;
        explicit Fixture(const QString& stored = kDana)
        {
            auth.setStoredSession(stored, true);
            auth.start();
            root.setBackend(auth.backend());
            root.start();
        }
        // Answers the held refresh: a new session of the stored user, or a refusal (signed out).
        void answerRefresh(bool keep)
        {
            if (keep)
                auth.respondHeld(200, auth.sessionFor(kDana));
            else
                auth.respondHeld(400, auth.refusal(QStringLiteral("refresh_token_not_found"),
                                                   QStringLiteral("Invalid Refresh Token")));
        }
    };

private slots:
    void asksAndSubscribesWithoutWaiting()
    {
        Fixture f;
        QTRY_COMPARE(f.auth.heldCount(), 1); // start-up waits for the refresh
        QVERIFY(f.root.loading());
        QVERIFY(!f.root.signedIn());
        QCOMPARE(f.auth.sessionSubscribers(), 1);
        // The callback watch is there before the stored session is known.
        QTRY_COMPARE(f.auth.callbackWatchers(), 1);
        f.auth.deliverLink(kDenied);
        QTRY_COMPARE(f.root.oauthError(), QStringLiteral("access_denied"));
        QVERIFY(f.root.loading());
        f.root.start(); // only once
        QCOMPARE(f.auth.sessionSubscribers(), 1);
        QCOMPARE(f.auth.callbackWatchers(), 1);
        QCOMPARE(f.auth.sent(QStringLiteral("POST token")), 1);
    }

    void firstAnswerDecides_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::newRow("refresh refused") << false;
        QTest::newRow("refreshed") << true;
    }

    void firstAnswerDecides()
    {
        QFETCH(bool, keep);
        Fixture f;
        QSignalSpy signedIn(&f.root, &AppRootController::signedInChanged);
        QTRY_COMPARE(f.auth.heldCount(), 1);
        QVERIFY(f.root.loading());
        f.answerRefresh(keep);
        QTRY_VERIFY(!f.root.loading());
        QCOMPARE(f.root.signedIn(), keep);
        QCOMPARE(f.root.session().email, keep ? kDana : QString());
        // Signed in straight from loading: one change, never a signed-out step in between.
        QCOMPARE(signedIn.size(), keep ? 1 : 0);
    }

    void noStoredSessionIsSignedOut()
    {
        Fixture f{QString()};
        QTRY_VERIFY(!f.root.loading());
        QVERIFY(!f.root.signedIn());
        QCOMPARE(f.auth.authRequests(), 0);
    }

    void changeBeforeAnswerKeepsLoading()
    {
        Fixture f;
        // The refreshed session reaches the subscribers before the stored session is answered.
        bool loadingAtChange = false;
        connect(&f.root, &AppRootController::signedInChanged, &f.root,
                [&] { loadingAtChange = f.root.loading(); });
        QTRY_COMPARE(f.auth.heldCount(), 1);
        f.answerRefresh(true);
        QTRY_VERIFY(!f.root.loading());
        QVERIFY(loadingAtChange);
        QVERIFY(f.root.signedIn());
        QCOMPARE(f.root.session().email, kDana);
    }

    void followsSignInAndSignOut()
    {
        Fixture f{QString()};
        QTRY_VERIFY(!f.root.loading());
        QSignalSpy signedIn(&f.root, &AppRootController::signedInChanged);
        QSignalSpy sessions(&f.root, &AppRootController::sessionChanged);
        int signIns = 0; // announced to the root first, then here
        const velmora::backend::Subscription watch = f.auth.backend()->sessions().onSessionChange(
            [&](velmora::backend::SessionEvent event, const auto&) {
                signIns += event == velmora::backend::SessionEvent::SignedIn;
            });
        f.auth.signInElsewhere(kDana);
        QTRY_VERIFY(f.root.signedIn());
        QCOMPARE(f.root.session().id, QStringLiteral("id-dana@example.com"));
        // A new session of the same user is no change of state.
        f.auth.signInElsewhere(kDana);
        QTRY_COMPARE(signIns, 2);
        QCOMPARE(signedIn.size(), 1);
        QCOMPARE(sessions.size(), 1);
        f.auth.signOutElsewhere();
        QTRY_VERIFY(!f.root.signedIn());
        QCOMPARE(signedIn.size(), 2);
        QCOMPARE(f.auth.sent(QStringLiteral("POST logout")), 1);
    }

    // The chat list is asked for as soon as the user is known, before the change is announced
    // (the workspace made on that announcement takes it), once per user, and dropped when they go.
    void asksForTheChatListOnSignIn()
    {
        Fixture f{QString()};
        QTRY_VERIFY(!f.root.loading());
        QCOMPARE(f.root.earlyChats(), nullptr);
        QString earlyAtChange;
        connect(&f.root, &AppRootController::signedInChanged, &f.root, [&] {
            if (f.root.signedIn() && f.root.earlyChats())
                earlyAtChange = f.root.earlyChats()->userId();
        });
        f.auth.signInElsewhere(kDana);
        QTRY_VERIFY(f.root.signedIn());
        QCOMPARE(earlyAtChange, f.root.session().id);
        QTRY_VERIFY(f.root.earlyChats()->answered());
        QCOMPARE(f.auth.sent(QStringLiteral("GET quorvane_chats")), 1);
        f.auth.signInElsewhere(kDana);
        QTRY_COMPARE(f.auth.finishedElsewhere(), 2);
        QCOMPARE(f.auth.sent(QStringLiteral("GET quorvane_chats")), 1);
        f.auth.signOutElsewhere();
        QTRY_VERIFY(!f.root.signedIn());
        QCOMPARE(f.root.earlyChats(), nullptr);
    }

    void oauthErrorIsKeptAndNeverCleared()
    {
        Fixture f{QString()};
        QTRY_VERIFY(!f.root.loading());
        QVERIFY(f.root.oauthError().isEmpty());
        QTRY_COMPARE(f.auth.callbackWatchers(), 1);
        f.auth.deliverLink(QStringLiteral(
            "velmora://auth-callback?error=access_denied&error_description=Access+denied"));
        QTRY_COMPARE(f.root.oauthError(), QStringLiteral("Access denied"));
        f.auth.signInElsewhere(kDana);
        QTRY_VERIFY(f.root.signedIn());
        f.auth.signOutElsewhere();
        QTRY_VERIFY(!f.root.signedIn());
        QCOMPARE(f.root.oauthError(), QStringLiteral("Access denied"));
        f.auth.deliverLink(QStringLiteral("velmora://auth-callback?error=Later+error"));
        QTRY_COMPARE(f.root.oauthError(), QStringLiteral("Later error"));
    }

    void goingAwayEndsSubscriptionsAndIgnoresLateAnswer()
    {
        ScriptedBackend auth;
        auth.setStoredSession(kDana, true);
        auth.start();
        auto* root = new AppRootController;
        root->setBackend(auth.backend());
        root->start();
        QTRY_COMPARE(auth.callbackWatchers(), 1);
        QCOMPARE(auth.sessionSubscribers(), 1);
        QTRY_COMPARE(auth.heldCount(), 1);
        delete root;
        QCOMPARE(auth.sessionSubscribers(), 0);
        QCOMPARE(auth.callbackWatchers(), 0);
        // The stored session's answer still reaches the deleted root's request.
        bool answered = false;
        const velmora::backend::Subscription watch =
            auth.backend()->sessions().onSessionChange([&](auto, const auto&) { answered = true; });
        auth.respondHeld(200, auth.sessionFor(kDana));
        QTRY_VERIFY(answered);
        auth.deliverLink(kDenied); // no watcher left
    }

    void withoutBackendNothingStarts()
    {
        AppRootController root;
        root.start();
        QVERIFY(root.loading());
        ScriptedBackend auth;
        auth.start();
        root.setBackend(auth.backend());
        root.start();
        QCOMPARE(auth.sessionSubscribers(), 1);
        QTRY_VERIFY(!root.loading());
    }
};

QTEST_GUILESS_MAIN(TestAppRootController)
#include "tst_approotcontroller.moc"
