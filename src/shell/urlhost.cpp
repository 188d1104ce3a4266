/*
 * Turns the raw host text of a web address into its canonical form, either an ASCII domain or a
 * dotted IPv4 address. The text is percent-decoded, converted label by label, checked for
 * forbidden characters, and only then tested for a numeric ending. That order matters, because
 * each step judges what the one before it produced. A host that ends in a number must parse as
 * IPv4 or fail; it never falls back to being a domain. The helpers share no state, and an empty
 * optional means the host is refused.
 */
#include "shell/urlhost.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>
#include <algorithm>

namespace velmora::shell {

namespace {

bool isAsciiHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Decodes in a single pass, so "%2541" becomes "%41" and not "A". A percent sign without two hex
// digits after it is copied as it is, and domainToAscii then refuses the host because of it.
QByteArray percentDecode(const QByteArray& in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() && isAsciiHexDigit(in[i + 1]) &&
            isAsciiHexDigit(in[i + 2])) {
            out += QByteArray::fromHex(in.mid(i + 1, 2));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

// Applied to the converted name rather than to the input, so a delimiter hidden by
// percent-encoding is caught too: "a%2Fb" has become "a/b" by then and fails.
bool isForbiddenDomainCodePoint(QChar c)
{
    const char16_t u = c.unicode();
    return u <= 0x20 || u == 0x7F || QStringView(u"#%/:<>?@[\\]^|").contains(c);
}

bool isAscii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// UTS #46 processing as the URL standard asks for it (no hyphen or DNS length checks), done per
// label so that empty labels stay what they are; plain ASCII labels only go to lower case.
std::optional<QString> domainToAscii(const QString& domain)
{
    QStringList labels = domain.split(u'.');
    for (QString& label : labels) {
        if (label.isEmpty())
            continue;
        // Labels that begin with xn-- skip this shortcut, since they claim to be encoded already
        // and have to pass through toAce as well.
        if (isAscii(label) && !label.startsWith(QLatin1String("xn--"), Qt::CaseInsensitive)) {
            label = label.toLower();
            continue;
        }
        const QByteArray ace = QUrl::toAce(label);
        if (ace.isEmpty())
            return std::nullopt;
        label = QString::fromLatin1(ace);
    }
    const QString result = labels.join(u'.');
    if (result.isEmpty())
        return std::nullopt;
    for (const QChar c : result) {
        if (isForbiddenDomainCodePoint(c))
            return std::nullopt;
    }
    return result;
}

// An IPv4 number: decimal, octal with a leading 0, or hexadecimal after 0x.
std::optional<quint64> parseIpv4Number(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    int radix = 10;
    // The 0x prefix is tested before the plain leading zero, otherwise "0x7F" would be read as
    // octal and fail at the x. As it stands, "0x7F" gives 127, "017" gives 15 and "08" is refused.
    if (text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        text = text.sliced(2);
        radix = 16;
    } else if (text.size() >= 2 && text[0] == u'0') {
        text = text.sliced(1);
        radix = 8;
    }
    // Only a bare "0x" gets here with nothing left, and it counts as zero.
    if (text.isEmpty())
        return 0;
    // Held to at most 2^40 after each digit, so the next multiplication by up to 16 fits easily in
    // 64 bits. The cap is still above 2^32, the largest limit parseIpv4 applies, so a capped
    // number is always refused there.
    quint64 value = 0;
    for (const QChar c : text) {
        const int digit = c.isDigit() && c.unicode() < 0x80              ? c.unicode() - u'0'
                          : (c.unicode() >= u'a' && c.unicode() <= u'f') ? c.unicode() - u'a' + 10
                          : (c.unicode() >= u'A' && c.unicode() <= u'F') ? c.unicode() - u'A' + 10
                                                                         : 99;
        if (digit >= radix)
            return std::nullopt;
        // Anything this large fails below anyway; stop before it overflows.
        value = std::min<quint64>(value * quint64(radix) + quint64(digit), quint64(1) << 40);
    }
    return value;
}

// Looks at the last label only, ignoring one trailing dot.
bool endsInANumber(const QString& host)
{
    QStringList parts = host.split(u'.');
    if (parts.last().isEmpty()) {
        if (parts.size() == 1)
            return false;
        parts.removeLast();
    }
    const QString& last = parts.last();
    if (!last.isEmpty()) {
        bool digits = true;
        for (const QChar c : last)
            digits = digits && c.unicode() >= u'0' && c.unicode() <= u'9';
        if (digits)
            return true;
    }
    return parseIpv4Number(last).has_value();
}

std::optional<QString> parseIpv4(const QString& host)
{
    QStringList parts = host.split(u'.');
    if (parts.last().isEmpty() && parts.size() > 1)
        parts.removeLast();
    if (parts.size() > 4)
        return std::nullopt;
    QList<quint64> numbers;
    for (const QString& part : std::as_const(parts)) {
        const std::optional<quint64> n = parseIpv4Number(part);
        if (!n)
            return std::nullopt;
        numbers << *n;
    }
    for (qsizetype i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return std::nullopt;
    }
    // The last number fills all the bytes the earlier ones leave. With two numbers rest is 3, so
    // the last must stay below 2^24; with four it is 1 and the limit is 256.
    const qsizetype rest = 5 - numbers.size();
    if (numbers.last() >= (quint64(1) << (8 * rest)))
        return std::nullopt;
    // For "127.1" this starts at 1 and adds 127 shifted by 24 bits, which gives 127.0.0.1.
    quint64 address = numbers.last();
    for (qsizetype i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return QStringLiteral("%1.%2.%3.%4")
        .arg((address >> 24) & 0xFF)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

} // namespace

std::optional<QString> parseDomainOrIpv4Host(std::u32string_view input)
{
    const QString text = QString::fromUcs4(input.data(), qsizetype(input.size()));
    // fromUtf8 turns malformed sequences into U+FFFD, which the domain check then refuses.
    const QString domain = QString::fromUtf8(percentDecode(text.toUtf8()));
    const std::optional<QString> ascii = domainToAscii(domain);
    if (!ascii)
        return std::nullopt;
    if (endsInANumber(*ascii))
        return parseIpv4(*ascii);
    return ascii;
}

} // namespace velmora::shell
