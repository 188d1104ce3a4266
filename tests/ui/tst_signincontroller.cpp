/*
 * Runs the sign-in form's controller against a scripted Auth service and checks what reaches the
 * server and what the form then shows. A test fills in the form, submits it and can hold the
 * request at the server, so the busy state is examined before an answer is let go. Requests go by
 * a method-and-path key: "POST token" for a password sign-in, "POST signup" for a new account.
 * Answers come in through the event loop, so a test waits for the busy flag or a line of text to
 * change before it compares the rest.
 */
#include "backend/sessionmanager.h"
#include "support/scriptedbackend.h"
#include "ui/signin/signincontroller.h"

#include <QSignalSpy>
#include <QTest>

using velmora::ui::SignInController;
using Mode = SignInController::Mode;
using Field = SignInController::Field;

// addColumn and QFETCH carry values in a QVariant, which needs both enums known as metatypes. The
// macro has to stand at global scope, ahead of the data tables that use the types.
Q_DECLARE_METATYPE(SignInController::Mode)
Q_DECLARE_METATYPE(SignInController::Field)

class TestSignInController : public QObject
{
    Q_OBJECT

    // The controller on a signed-out client whose Auth answers the test gives.
    struct Fixture
    {
        // Declared before the controller and so destroyed after it: the controller never outlives
        // the backend it was given.
        ScriptedBackend auth;
        SignInController controller;
        Fixture()
        {
            auth.start();
            controller.setBackend(auth.backend());
        }
        void fill(const QString& email, const QString& password)
        {
            controller.setEmail(email);
            controller.setPassword(password);
        }
        // Submits with the request to `key` held at the server; true once it is there.
        bool submitHeld(const QString& key = QStringLiteral("POST token"))
        {
            // The hold is set before submit(), or the request could be answered before it is
            // counted.
            auth.hold(key);
            // The wait is for one more than are held now, so a request held earlier can't satisfy
            // it. A submission that the form refuses or ignores starts no request: the wait then
            // times out and returns false, which is why callers wrap this in QVERIFY.
            const int held = auth.heldCount();
            controller.submit();
            return QTest::qWaitFor([&] { return auth.heldCount() == held + 1; });
        }
        // Answers the held request with the Auth service's refusal.
        void refuse(const QString& message)
        {
            // Only the message varies between tests; it is the part that the form shows, word for
            // word unless it is empty.
            auth.respondHeld(400, auth.refusal(QStringLiteral("invalid_credentials"), message));
        }
        QString sentEmail() const
        {
            return auth.lastBody(QStringLiteral("POST token")).value("email").toString();
        }
    };

private slots:
    void startsInSignInMode()
    {
        // No backend is set: labels, mode and the idle state must be right before there is a
        // client to talk to.
        SignInController c;
        c.setSiteName(QStringLiteral("velmora.com"));
        QCOMPARE(c.mode(), Mode::SignIn);
        QCOMPARE(c.submitLabel(), QStringLiteral("Sign In"));
        QCOMPARE(c.switchLabel(), QStringLiteral("Need an account? Sign up"));
        QCOMPARE(c.googleLabel(), QStringLiteral("Continue with Google"));
        QCOMPARE(c.subtitle(), QStringLiteral("Sign in with your velmora.com account."));
        // An HTML autocomplete token, by which a password manager tells a stored password from one
        // to be created; sign-up mode gives "new-password".
        QCOMPARE(c.passwordAutocomplete(), QStringLiteral("current-password"));
        QVERIFY(c.error().isEmpty());
        QVERIFY(c.info().isEmpty());
        QVERIFY(!c.formBusy());
        QVERIFY(!c.googleBusy());
    }

    void refusedFormMakesNoCall_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<Field>("field");

        // The same six rows run in both modes, twelve cases in all, since the checks before
        // sending don't depend on the mode. The mode's name goes into the row's name to keep the
        // names distinct.
        for (Mode mode : {Mode::SignIn, Mode::SignUp}) {
            const char* m = mode == Mode::SignIn ? "signin" : "signup";
            // One character short: the six of "secret" are accepted in
            // nonAsciiDomainIsSentInItsAsciiForm.
            QTest::addRow("%s: five-character password", m) << mode << "dana@example.com"
                                                            << "12345" << Field::Password;
            QTest::addRow("%s: empty password", m) << mode << "dana@example.com"
                                                   << "" << Field::Password;
            QTest::addRow("%s: empty e-mail", m) << mode << ""
                                                 << "secret123" << Field::Email;
            // The address is trimmed before it is judged, so three spaces count as empty.
            QTest::addRow("%s: blank e-mail", m) << mode << "   "
                                                 << "secret123" << Field::Email;
            QTest::addRow("%s: no @", m) << mode << "dana.example.com"
                                         << "secret123" << Field::Email;
            // Both are wrong: the first field in the form is the one pointed out.
            QTest::addRow("%s: both wrong", m) << mode << "dana@"
                                               << "123" << Field::Email;
        }
    }

    void refusedFormMakesNoCall()
    {
        QFETCH(Mode, mode);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(Field, field);

        // A new controller starts in sign-in mode, so a single switch reaches sign-up.
        Fixture f;
        if (mode == Mode::SignUp)
            f.controller.switchMode();
        // An earlier error must survive a refused submission.
        f.fill(QStringLiteral("x@y.z"), QStringLiteral("whatever"));
        QVERIFY(f.submitHeld(mode == Mode::SignIn ? "POST token" : "POST signup"));
        f.refuse(QStringLiteral("Invalid login credentials"));
        // The form must be idle again before the next submit(). A busy form ignores submissions,
        // so the request count would stay the same for the wrong reason and no hint would appear.
        QTRY_VERIFY(!f.controller.formBusy());
        // Already includes the refused request above, so the comparison below is with this number
        // and not with zero.
        const int requestsBefore = f.auth.authRequests();

        f.fill(email, password);
        f.controller.submit();

        // A request is started within submit(), so none counted here means none went.
        QCOMPARE(f.auth.authRequests(), requestsBefore);
        // The hint and the error are separate: the hint names the field to correct, while the
        // server's earlier message stays beside it.
        QCOMPARE(f.controller.hintField(), field);
        QVERIFY(!f.controller.hintText().isEmpty());
        QCOMPARE(f.controller.error(), QStringLiteral("Invalid login credentials"));
        QVERIFY(!f.controller.formBusy());
    }

    void hintGoesWhenItsFieldChanges()
    {
        Fixture f;
        f.fill(QStringLiteral("dana@example.com"), QStringLiteral("123"));
        f.controller.submit();
        QCOMPARE(f.controller.hintField(), Field::Password);
        f.controller.setEmail(QStringLiteral("dana@example.org")); // another field: stays
        QCOMPARE(f.controller.hintField(), Field::Password);
        // Four characters are still too few, yet the hint goes: it is cleared by the edit itself,
        // and the new value is judged only at the next submit().
        f.controller.setPassword(QStringLiteral("1234"));
        QCOMPARE(f.controller.hintField(), Field::None);
        QVERIFY(f.controller.hintText().isEmpty());
    }

    void signInSendsTrimmedEmailAndPasswordAsTyped()
    {
        Fixture f;
        // White space at both ends of both values: the two spaces before the address and the space
        // and tab after it must go, while those around and inside the password are part of it and
        // must be sent.
        f.fill(QStringLiteral("  dana@example.com \t"), QStringLiteral(" pass word "));
        QVERIFY(f.submitHeld());
        const QVariantMap sent = f.auth.lastBody(QStringLiteral("POST token"));
        QCOMPARE(sent.value("email").toString(), QStringLiteral("dana@example.com"));
        QCOMPARE(sent.value("password").toString(), QStringLiteral(" pass word "));
        // The answer is still held, so this is the state while the request is under way.
        QVERIFY(f.controller.formBusy());
        QCOMPARE(f.controller.submitLabel(), QStringLiteral("Working..."));

        f.auth.respondHeld(200, f.auth.sessionFor(QStringLiteral("dana@example.com")));
        QTRY_VERIFY(!f.controller.formBusy());
        QVERIFY(f.controller.error().isEmpty());
        QVERIFY(f.controller.info().isEmpty()); // the root takes over through the session change
        QCOMPARE(f.controller.submitLabel(), QStringLiteral("Sign In"));
    }

    void nonAsciiDomainIsSentInItsAsciiForm()
    {
        Fixture f;
        f.fill(QStringLiteral(" user@B\u00fccher.de"), QStringLiteral("secret"));
        QVERIFY(f.submitHeld());
        QCOMPARE(f.auth.sent(QStringLiteral("POST token")), 1);
        QCOMPARE(f.sentEmail(), QStringLiteral("user@xn--bcher-kva.de"));
        QVERIFY(f.controller.hintText().isEmpty());
    }

    void busyFormIgnoresFurtherSubmits()
    {
        Fixture f;
        f.fill(QStringLiteral("dana@example.com"), QStringLiteral("secret123"));
        // Set before startGoogle(), so that the browser request stays open and its busy flag can
        // be read together with the form's.
        f.auth.setHoldBrowser(true);
        QVERIFY(f.submitHeld());
        f.controller.submit();
        QCOMPARE(f.auth.authRequests(), 1); // counted as it starts: the second press sent none
        // The Google button stays usable meanwhile.
        f.controller.startGoogle();
        QCOMPARE(f.auth.heldBrowserOpens(), 1);
        // The two flags are independent: a held password request doesn't block Google, and
        // starting Google doesn't end the form's wait.
        QVERIFY(f.controller.googleBusy());
        QVERIFY(f.controller.formBusy());
    }

    void failureShowsMessage_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("signin") << Mode::SignIn << "Invalid login credentials"
                                << "Invalid login credentials";
        QTest::newRow("signup") << Mode::SignUp << "User already registered"
                                << "User already registered";
        // An empty message would leave the user with a blank line, so a general text takes its
        // place.
        QTest::newRow("no message") << Mode::SignIn << ""
                                    << "Something went wrong.";
    }

    void failureShowsMessage()
    {
        QFETCH(Mode, mode);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        Fixture f;
        if (mode == Mode::SignUp)
            f.controller.switchMode();
        f.fill(QStringLiteral("dana@example.com"), QStringLiteral("secret123"));
        QVERIFY(f.submitHeld(mode == Mode::SignIn ? "POST token" : "POST signup"));
        f.refuse(message);
        QTRY_VERIFY(!f.controller.formBusy());
        QCOMPARE(f.controller.error(), shown);
        QVERIFY(f.controller.info().isEmpty());
        // Both values survive a failure, so the user can correct one without typing the other
        // again.
        QCOMPARE(f.controller.email(), QStringLiteral("dana@example.com"));
        QCOMPARE(f.controller.password(), QStringLiteral("secret123"));
    }

    void signUpShowsInfoAndStaysInSignUpMode()
    {
        Fixture f;
        f.controller.switchMode();
        QCOMPARE(f.controller.submitLabel(), QStringLiteral("Create Account"));
        QCOMPARE(f.controller.passwordAutocomplete(), QStringLiteral("new-password"));
        f.fill(QStringLiteral("new@example.com"), QStringLiteral("secret123"));
        QVERIFY(f.submitHeld(QStringLiteral("POST signup")));
        QCOMPARE(f.auth.lastBody(QStringLiteral("POST signup")).value("email").toString(),
                 QStringLiteral("new@example.com"));
        // A success without a session signs nobody in, so the form itself has to tell the user
        // what comes next.
        f.auth.respondHeld(200, confirmationPending());
        QTRY_VERIFY(!f.controller.formBusy());
        QCOMPARE(f.controller.info(),
                 QStringLiteral("Account created. Check your email to confirm, then sign in."));
        // The mode doesn't change by itself, even though the text asks the user to sign in; that
        // takes the switch below.
        QCOMPARE(f.controller.mode(), Mode::SignUp);
        QCOMPARE(f.controller.email(), QStringLiteral("new@example.com"));
        QCOMPARE(f.controller.password(), QStringLiteral("secret123"));

        // Switching to sign-in clears the line and keeps the values for a sign-in.
        f.controller.switchMode();
        QCOMPARE(f.controller.mode(), Mode::SignIn);
        QVERIFY(f.controller.info().isEmpty());
        QCOMPARE(f.controller.email(), QStringLiteral("new@example.com"));
        QCOMPARE(f.controller.password(), QStringLiteral("secret123"));
        QCOMPARE(f.controller.switchLabel(), QStringLiteral("Need an account? Sign up"));
    }

    void newSubmissionClearsOldLines()
    {
        Fixture f;
        f.controller.switchMode();
        f.fill(QStringLiteral("new@example.com"), QStringLiteral("secret123"));
        // The first sign-up is answered from the script without being held, since all that is
        // wanted of it is the info line it leaves.
        f.auth.answer(QStringLiteral("POST signup"), 200, confirmationPending());
        f.controller.submit();
        QTRY_VERIFY(!f.controller.info().isEmpty());
        // Held, so that the lines are read while the second request is under way: they must go
        // when the form is submitted, not when the answer comes.
        QVERIFY(f.submitHeld(QStringLiteral("POST signup")));
        QVERIFY(f.controller.info().isEmpty());
        QVERIFY(f.controller.error().isEmpty());
    }

    void googleFlow_data()
    {
        QTest::addColumn<QString>("browserError");
        QTest::addColumn<QString>("shown");
        QTest::newRow("browser opened") << ""
                                        << "";
        // The browser's own reason isn't shown: a fixed text replaces it, unlike a refusal from
        // the server, whose message is passed on.
        QTest::newRow("could not start") << "No browser is set up"
                                         << "Couldn't start Google sign-in.";
    }

    void googleFlow()
    {
        QFETCH(QString, browserError);
        QFETCH(QString, shown);
        Fixture f;
        // A failed password sign-in leaves an error; Google clears it at once.
        f.fill(QStringLiteral("dana@example.com"), QStringLiteral("wrongpass"));
        QVERIFY(f.submitHeld());
        f.refuse(QStringLiteral("Invalid login credentials"));
        QTRY_VERIFY(!f.controller.error().isEmpty());

        // Without the hold the attempt could finish at once, and the busy label and flag would be
        // gone before they are checked.
        f.auth.setHoldBrowser(true);
        f.controller.startGoogle();
        QVERIFY(f.controller.error().isEmpty());
        QVERIFY(f.controller.googleBusy());
        QCOMPARE(f.controller.googleLabel(), QStringLiteral("Opening browser..."));
        QCOMPARE(f.auth.heldBrowserOpens(), 1);
        f.controller.startGoogle(); // disabled while busy
        // Counts the attempts so far, where heldBrowserOpens() counts those waiting: a second
        // attempt would make this 2.
        QCOMPARE(f.auth.browserOpens(), 1);

        // Set before the release, because the held attempt ends with the result that is set at
        // that moment.
        f.auth.setBrowserError(browserError);
        QVERIFY(f.auth.releaseBrowser());
        QTRY_VERIFY(!f.controller.googleBusy());
        QCOMPARE(f.controller.error(), shown);
        QCOMPARE(f.controller.googleLabel(), QStringLiteral("Continue with Google"));
    }

    void modeSwitchClearsLinesKeepsFields()
    {
        Fixture f;
        f.fill(QStringLiteral("dana@example.com"), QStringLiteral("wrongpass"));
        QVERIFY(f.submitHeld());
        f.refuse(QStringLiteral("Invalid login credentials"));
        QTRY_VERIFY(!f.controller.error().isEmpty());
        // The switch comes after a failure, so there is an error to clear and typed values to
        // keep.
        f.controller.switchMode();
        QVERIFY(f.controller.error().isEmpty());
        QCOMPARE(f.controller.email(), QStringLiteral("dana@example.com"));
        QCOMPARE(f.controller.password(), QStringLiteral("wrongpass"));
        QCOMPARE(f.controller.switchLabel(), QStringLiteral("Already have an account? Sign in"));
    }

    void answerAfterScreenWentAwayIsDropped()
    {
        ScriptedBackend auth;
        auth.start();
        auth.hold(QStringLiteral("POST token"));
        auth.setHoldBrowser(true);
        // Made with new rather than through Fixture, because it has to be deleted while the
        // backend lives on with both requests open.
        auto* controller = new SignInController;
        controller->setBackend(auth.backend());
        controller->setEmail(QStringLiteral("dana@example.com"));
        controller->setPassword(QStringLiteral("secret123"));
        controller->submit();
        controller->startGoogle();
        // The password request has to travel to the server, so it is waited for; the browser
        // attempt is counted as soon as startGoogle() returns. Both must be pending before the
        // delete, or the test would not reach the late answers.
        QTRY_COMPARE(auth.heldCount(), 1);
        QCOMPARE(auth.heldBrowserOpens(), 1);
        delete controller;

        // Declared before the subscription, whose callback refers to it, and so destroyed after
        // it.
        bool signedIn = false;
        const velmora::backend::Subscription watch = auth.backend()->sessions().onSessionChange(
            [&](velmora::backend::SessionEvent, const auto& session) {
                // Or-ed in, so that a later event without a session can't undo the one awaited.
                signedIn |= bool(session);
            });
        // Both answers run on into the deleted controller's code: the browser's at once, the
        // sign-in's in the same turn that announces the session. Getting past them without
        // touching it is the check.
        auth.setBrowserError(QStringLiteral("No browser is set up"));
        QVERIFY(auth.releaseBrowser());
        auth.respondHeld(200, auth.sessionFor(QStringLiteral("dana@example.com")));
        QTRY_VERIFY(signedIn);
        QCOMPARE(auth.heldCount(), 0);
    }

private:
    // A sign-up answer while the address awaits confirmation: the user, no session.
    static QVariantMap confirmationPending()
    {
        return {{"id", "id-new"}, {"email", "new@example.com"}};
    }
};

// The class and its Q_OBJECT are in this source, so the moc output is included here, after the
// definition it needs.
QTEST_MAIN(TestSignInController)
#include "tst_signincontroller.moc"
