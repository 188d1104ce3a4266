/*
 * Cleans what was typed into the two sign-in fields and reports the first field that would stop
 * the form. check() puts each field through its sanitizer and judges only the result, so a caller
 * that goes on to submit has to sanitize the raw text again to send the value that was checked.
 * Nothing is kept between calls, and the e-mail is settled before the password is looked at.
 */
#include "ui/signin/formcheck.h"

#include <QUrl>

namespace velmora::ui::formcheck {

namespace {

// Narrower than QChar::isSpace(): a no-break space in front of an address is not trimmed, and the
// local-part check then refuses it.
bool isAsciiWhite(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

bool isLocalPartChar(QChar c)
{
    // The dot is an ordinary character here, so a local part such as ".a..b" passes; only the
    // domain is split at its dots.
    static constexpr QStringView kExtra = u".!#$%&'*+/=?^_`{|}~-";
    return isAsciiAlnum(c) || kExtra.contains(c);
}

// One dot-separated label of the domain: 1 to 63 letters, digits and hyphens, not starting or
// ending with a hyphen.
bool isValidLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > 63)
        return false;
    // Relies on the emptiness test above, since front() and back() need at least one character.
    if (label.front() == u'-' || label.back() == u'-')
        return false;
    for (QChar c : label) {
        if (!isAsciiAlnum(c) && c != u'-')
            return false;
    }
    return true;
}

QString removeLineBreaks(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c != u'\n' && c != u'\r')
            out.append(c);
    }
    return out;
}

// A browser holds a non-ASCII domain in its ASCII (IDNA) form; one that cannot be converted
// stays as typed, and the address check then refuses it.
QString domainToAscii(const QString& address)
{
    // Splits at the first '@', as isValidEmailAddress() does; a second one lands in the domain,
    // where no label allows it.
    const qsizetype at = address.indexOf(u'@');
    if (at < 0)
        return address;
    const QString domain = address.sliced(at + 1);
    bool ascii = true;
    for (QChar c : domain)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return address;
    const QByteArray ace = QUrl::toAce(domain);
    if (ace.isEmpty())
        return address;
    return address.first(at + 1) + QString::fromLatin1(ace);
}

} // namespace

QString sanitizeEmail(QStringView typed)
{
    const QString noBreaks = removeLineBreaks(typed);
    qsizetype begin = 0;
    qsizetype end = noBreaks.size();
    while (begin < end && isAsciiWhite(noBreaks.at(begin)))
        ++begin;
    // When the text is all white space, begin has already reached end, so this loop stops at once
    // and the result is empty.
    while (end > begin && isAsciiWhite(noBreaks.at(end - 1)))
        --end;
    return domainToAscii(noBreaks.mid(begin, end - begin));
}

QString sanitizePassword(QStringView typed)
{
    return removeLineBreaks(typed);
}

bool isValidEmailAddress(QStringView address)
{
    const qsizetype at = address.indexOf(u'@');
    if (at <= 0)
        return false;
    const QStringView local = address.first(at);
    const QStringView domain = address.sliced(at + 1);
    for (QChar c : local) {
        if (!isLocalPartChar(c))
            return false;
    }
    if (domain.isEmpty())
        return false;
    // For "b.co" the labels are "b" (start 0, dot 1) and "co" (start 2, no dot), and the last one
    // ends the loop. A trailing dot leaves an empty last label, which is refused; a domain without
    // dots passes.
    qsizetype start = 0;
    while (true) {
        const qsizetype dot = domain.indexOf(u'.', start);
        const QStringView label = domain.sliced(start, (dot < 0 ? domain.size() : dot) - start);
        if (!isValidLabel(label))
            return false;
        if (dot < 0)
            return true;
        start = dot + 1;
    }
}

std::optional<Problem> check(QStringView email, QStringView password)
{
    const QString address = sanitizeEmail(email);
    if (address.isEmpty())
        return Problem{Field::Email, QStringLiteral("Please fill out this field.")};
    if (!isValidEmailAddress(address))
        return Problem{Field::Email, QStringLiteral("Please enter an email address.")};

    const QString secret = sanitizePassword(password);
    if (secret.isEmpty())
        return Problem{Field::Password, QStringLiteral("Please fill out this field.")};
    // The length counts UTF-16 units, so a character outside the basic plane counts as two. Spaces
    // count too, as the password is not trimmed.
    if (secret.size() < kMinPasswordLength) {
        const qsizetype n = secret.size();
        return Problem{
            Field::Password,
            QStringLiteral("Please lengthen this text to %1 characters or more (you "
                           "are currently using %2 %3).")
                .arg(kMinPasswordLength)
                .arg(n)
                .arg(n == 1 ? QStringLiteral("character") : QStringLiteral("characters"))};
    }
    return std::nullopt;
}

} // namespace velmora::ui::formcheck
