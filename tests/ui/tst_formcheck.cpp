/*
 * Tests the sign-in form's input rules in three tables: each `_data` function fills rows, and the
 * function of the same name without that suffix runs once per row. Typed addresses pass through
 * `sanitizeEmail` before `isValidEmailAddress` judges them, and a second table pins down the text
 * that `sanitizeEmail` returns. The third gives the email and password as typed to `check`, which
 * returns nothing or the first problem, with its field and hint. Rows share no state, so they can
 * be added or reordered freely.
 */
#include "ui/signin/formcheck.h"

#include <QTest>

using namespace velmora::ui;

class TestFormCheck : public QObject
{
    Q_OBJECT
private slots:
    void emailAddress_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("valid");

        QTest::newRow("plain") << "dana@example.com" << true;
        QTest::newRow("no dot in domain") << "a@b" << true;
        QTest::newRow("plus and subdomain") << "first.last+tag@mail.example.co" << true;
        QTest::newRow("hyphen inside label") << "x@a-b.c" << true;
        QTest::newRow("every allowed symbol") << "!#$%&'*+/=?^_`{|}~-.@x.io" << true;
        QTest::newRow("surrounding blanks") << "  dana@example.com \t" << true;
        QTest::newRow("line break inside") << "dana@exam\nple.com" << true;
        // 63 characters is the longest label DNS allows; the last row of the table goes one over
        // that limit.
        QTest::newRow("63-character label") << "a@" + QString(63, u'x') + ".com" << true;

        QTest::newRow("empty") << "" << false;
        QTest::newRow("no at") << "dana.example.com" << false;
        QTest::newRow("nothing before at") << "@example.com" << false;
        QTest::newRow("nothing after at") << "dana@" << false;
        QTest::newRow("two ats") << "a@b@c" << false;
        QTest::newRow("label starts with hyphen") << "dana@-x.com" << false;
        QTest::newRow("label ends with hyphen") << "dana@x-.com" << false;
        QTest::newRow("empty label") << "dana@x..com" << false;
        QTest::newRow("trailing dot") << "dana@x." << false;
        QTest::newRow("leading dot in domain") << "dana@.x" << false;
        QTest::newRow("blank inside") << "da na@x.com" << false;
        QTest::newRow("underscore in domain") << "dana@exa_mple.com" << false;
        QTest::newRow("non-ASCII local part") << "d\u00e4na@x.com" << false;
        // Valid because cleaning turns the domain into its ASCII form first. The part before the
        // at sign is never converted, so the same letter is refused there, as in the row above.
        QTest::newRow("non-ASCII domain") << "dana@ex\u00e4mple.com" << true;
        QTest::newRow("non-ASCII domain, capitals") << "user@B\u00dcCHER.de" << true;
        // The empty label makes the conversion fail, so the address reaches the check with its
        // umlaut still in it.
        QTest::newRow("non-ASCII domain with an empty label") << "user@b\u00fccher..de" << false;
        QTest::newRow("non-ASCII domain with a blank") << "user@b\u00fc cher.de" << false;
        QTest::newRow("quoted local part") << "\"dana\"@x.com" << false;
        QTest::newRow("64-character label") << "a@" + QString(64, u'x') + ".com" << false;
    }

    void emailAddress()
    {
        QFETCH(QString, typed);
        QFETCH(bool, valid);
        // The order matters: the check alone would see the outer blanks, line breaks and umlauts
        // that these rows expect to be dealt with beforehand.
        QCOMPARE(formcheck::isValidEmailAddress(formcheck::sanitizeEmail(typed)), valid);
    }

    void domainIsHeldInAsciiForm_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("held");

        QTest::newRow("umlaut") << "user@b\u00fccher.de"
                                << "user@xn--bcher-kva.de";
        // Conversion also folds case, so this ends in the same text as the row above, with the
        // outer blanks gone.
        QTest::newRow("capitals and blanks") << "  user@B\u00dcCHER.de "
                                             << "user@xn--bcher-kva.de";
        QTest::newRow("non-ASCII local part stays") << "\u00fcser@example.com"
                                                    << "\u00fcser@example.com";
        // A domain that is ASCII already skips the conversion, and with it the folding to small
        // letters.
        QTest::newRow("ASCII domain keeps its case") << "Dana@Example.COM"
                                                     << "Dana@Example.COM";
        // A failed conversion hands the typed text back unchanged instead of an empty one.
        QTest::newRow("cannot be converted") << "user@b\u00fccher..de"
                                             << "user@b\u00fccher..de";
    }

    void domainIsHeldInAsciiForm()
    {
        QFETCH(QString, typed);
        QFETCH(QString, held);
        QCOMPARE(formcheck::sanitizeEmail(typed), held);
    }

    void firstProblem_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("field"); // -1: none
        QTest::addColumn<QString>("hint");

        // The column holds plain ints so that -1 can stand for no problem, which the enum has no
        // value for.
        const int email = int(formcheck::Field::Email);
        const int password = int(formcheck::Field::Password);
        QTest::newRow("all good") << "dana@example.com"
                                  << "secret" << -1 << "";
        QTest::newRow("email missing") << ""
                                       << "secret" << email << "Please fill out this field.";
        // Blanks alone count as a missing address. The password is empty too, so this and the next
        // row also show that the email's problem is reported first.
        QTest::newRow("email blank") << "  "
                                     << "" << email << "Please fill out this field.";
        QTest::newRow("email malformed") << "dana"
                                         << "" << email << "Please enter an email address.";
        QTest::newRow("password missing") << "dana@example.com"
                                          << "" << password << "Please fill out this field.";
        QTest::newRow("five characters")
            << "dana@example.com"
            << "12345" << password
            << "Please lengthen this text to 6 characters or more (you are currently using 5 "
               "characters).";
        // The hint gives the current length, and its last word is singular for 1 only.
        QTest::newRow("one character")
            << "dana@example.com"
            << "1" << password
            << "Please lengthen this text to 6 characters or more (you are currently using 1 "
               "character).";
        // Six characters are typed, but the line break is dropped before counting, so the hint
        // says 5.
        QTest::newRow("line break does not count")
            << "dana@example.com"
            << "12345\n"
            << password
            << "Please lengthen this text to 6 characters or more (you are currently using 5 "
               "characters).";
        // Blanks do count in a password: two, the digit and three more make exactly 6, the least
        // accepted.
        QTest::newRow("six with blanks") << "dana@example.com"
                                         << "  3   " << -1 << "";
        QTest::newRow("six non-ASCII") << "dana@example.com"
                                       << "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9" << -1 << "";
    }

    void firstProblem()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, field);
        QFETCH(QString, hint);
        const auto problem = formcheck::check(email, password);
        // Rows without a problem end here, since there is no field or hint to read.
        if (field < 0) {
            QVERIFY(!problem);
            return;
        }
        // On failure this leaves the function, so the lines below never read an empty result.
        QVERIFY(problem);
        QCOMPARE(int(problem->field), field);
        QCOMPARE(problem->hint, hint);
    }
};

QTEST_GUILESS_MAIN(TestFormCheck)
#include "tst_formcheck.moc"
