#include "support/fakeauthservice.h"
#include "ui/signin/signincontroller.h"

#include <QSignalSpy>
#include <QTest>

using velmora::ui::SignInController;
using Mode = SignInController::Mode;
using Field = SignInController::Field;

Q_DECLARE_METATYPE(SignInController::Mode)
Q_DECLARE_METATYPE(SignInController::Field)

class TestSignInController : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        FakeAuthService auth;
        SignInController controller;
        Fixture() { controller.setAuth(&auth); }
        void fill(const QString& email, const QString& password)
        {
            controller.setEmail(email);
            controller.setPassword(password);
        }
    };

private slots:
    void startsInSignInMode()
    {
        SignInController c;
        c.setSiteName(QStringLiteral("velmora.com"));
        QCOMPARE(c.mode(), Mode::SignIn);
        QCOMPARE(c.submitLabel(), QStringLiteral("Sign In"));
        QCOMPARE(c.switchLabel(), QStringLiteral("Need an account? Sign up"));
        QCOMPARE(c.googleLabel(), QStringLiteral("Continue with Google"));
        QCOMPARE(c.subtitle(), QStringLiteral("Sign in with your velmora.com account."));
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

        for (Mode mode : {Mode::SignIn, Mode::SignUp}) {
            const char* m = mode == Mode::SignIn ? "signin" : "signup";
            QTest::addRow("%s: five-character password", m) << mode << "dana@example.com"
                                                            << "12345" << Field::Password;
            QTest::addRow("%s: empty password", m) << mode << "dana@example.com"
                                                   << "" << Field::Password;
            QTest::addRow("%s: empty e-mail", m) << mode << ""
                                                 << "secret123" << Field::Email;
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

        Fixture f;
        if (mode == Mode::SignUp)
            f.controller.switchMode();
        // An earlier error must survive a refused submission.
        f.fill(QStringLiteral("x@y.z"), QStringLiteral("whatever"));
        f.controller.submit();
        f.auth.fail(QStringLiteral("Invalid login credentials"));
        QTRY_VERIFY(!f.controller.formBusy());
        const int callsBefore = int(f.auth.calls().size());

        f.fill(email, password);
        f.controller.submit();

        QCOMPARE(f.auth.calls().size(), callsBefore);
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
        f.controller.setPassword(QStringLiteral("1234"));
        QCOMPARE(f.controller.hintField(), Field::None);
        QVERIFY(f.controller.hintText().isEmpty());
    }

    void signInSendsTrimmedEmailAndPasswordAsTyped()
    {
        Fixture f;
        f.fill(QStringLiteral("  dana@example.com \t"), QStringLiteral(" pass word "));
        f.controller.submit();
        QCOMPARE(f.auth.calls().last(), QStringLiteral("signInWithPassword"));
        QCOMPARE(f.auth.lastEmail(), QStringLiteral("dana@example.com"));
        QCOMPARE(f.auth.lastPassword(), QStringLiteral(" pass word "));
        QVERIFY(f.controller.formBusy());
        QCOMPARE(f.controller.submitLabel(), QStringLiteral("Working..."));

        f.auth.succeed();
        QTRY_VERIFY(!f.controller.formBusy());
        QVERIFY(f.controller.error().isEmpty());
        QVERIFY(f.controller.info().isEmpty()); // the root takes over through the session change
        QCOMPARE(f.controller.submitLabel(), QStringLiteral("Sign In"));
    }

    void nonAsciiDomainIsSentInItsAsciiForm()
    {
        Fixture f;
        f.fill(QStringLiteral(" user@B\u00fccher.de"), QStringLiteral("secret"));
        f.controller.submit();
        QCOMPARE(f.auth.calls(), QStringList{QStringLiteral("signInWithPassword")});
        QCOMPARE(f.auth.lastEmail(), QStringLiteral("user@xn--bcher-kva.de"));
        QVERIFY(f.controller.hintText().isEmpty());
    }

    void busyFormIgnoresFurtherSubmits()
    {
        Fixture f;
        f.fill(QStringLiteral("dana@example.com"), QStringLiteral("secret123"));
        f.controller.submit();
        f.controller.submit();
        QCOMPARE(f.auth.pendingPasswordRequests(), 1);
        // The Google button stays usable meanwhile.
        f.controller.startGoogle();
        QCOMPARE(f.auth.pendingGoogleRequests(), 1);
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
        f.controller.submit();
        QCOMPARE(f.auth.calls().last(), mode == Mode::SignIn ? QStringLiteral("signInWithPassword")
                                                             : QStringLiteral("signUp"));
        f.auth.fail(message);
        QTRY_VERIFY(!f.controller.formBusy());
        QCOMPARE(f.controller.error(), shown);
        QVERIFY(f.controller.info().isEmpty());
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
        f.controller.submit();
        f.auth.succeed();
        QTRY_VERIFY(!f.controller.formBusy());
        QCOMPARE(f.controller.info(),
                 QStringLiteral("Account created. Check your email to confirm, then sign in."));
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
        f.controller.submit();
        f.auth.succeed();
        QTRY_VERIFY(!f.controller.info().isEmpty());
        f.controller.submit();
        QVERIFY(f.controller.info().isEmpty());
        QVERIFY(f.controller.error().isEmpty());
    }

    void googleFlow_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("shown");
        QTest::newRow("browser opened") << ""
                                        << "";
        QTest::newRow("could not start") << "Couldn't start Google sign-in."
                                         << "Couldn't start Google sign-in.";
    }

    void googleFlow()
    {
        QFETCH(QString, answer);
        QFETCH(QString, shown);
        Fixture f;
        // A failed password sign-in leaves an error; Google clears it at once.
        f.fill(QStringLiteral("dana@example.com"), QStringLiteral("wrongpass"));
        f.controller.submit();
        f.auth.fail(QStringLiteral("Invalid login credentials"));
        QTRY_VERIFY(!f.controller.error().isEmpty());

        f.controller.startGoogle();
        QVERIFY(f.controller.error().isEmpty());
        QVERIFY(f.controller.googleBusy());
        QCOMPARE(f.controller.googleLabel(), QStringLiteral("Opening browser..."));
        f.controller.startGoogle(); // disabled while busy
        QCOMPARE(f.auth.pendingGoogleRequests(), 1);

        f.auth.answerGoogle(answer);
        QTRY_VERIFY(!f.controller.googleBusy());
        QCOMPARE(f.controller.error(), shown);
        QCOMPARE(f.controller.googleLabel(), QStringLiteral("Continue with Google"));
    }

    void modeSwitchClearsLinesKeepsFields()
    {
        Fixture f;
        f.fill(QStringLiteral("dana@example.com"), QStringLiteral("wrongpass"));
        f.controller.submit();
        f.auth.fail(QStringLiteral("Invalid login credentials"));
        QTRY_VERIFY(!f.controller.error().isEmpty());
        f.controller.switchMode();
        QVERIFY(f.controller.error().isEmpty());
        QCOMPARE(f.controller.email(), QStringLiteral("dana@example.com"));
        QCOMPARE(f.controller.password(), QStringLiteral("wrongpass"));
        QCOMPARE(f.controller.switchLabel(), QStringLiteral("Already have an account? Sign in"));
    }

    void answerAfterScreenWentAwayIsDropped()
    {
        FakeAuthService auth;
        auto* controller = new SignInController;
        controller->setAuth(&auth);
        controller->setEmail(QStringLiteral("dana@example.com"));
        controller->setPassword(QStringLiteral("secret123"));
        controller->submit();
        controller->startGoogle();
        delete controller;
        auth.succeed();
        auth.answerGoogle(QStringLiteral("Couldn't start Google sign-in."));
        // Both answers reached the deleted controller's code; getting here without touching it
        // is the check.
        QTRY_COMPARE(auth.deliveredAnswers(), 2);
        QCOMPARE(auth.pendingPasswordRequests(), 0);
    }
};

QTEST_MAIN(TestSignInController)
#include "tst_signincontroller.moc"
