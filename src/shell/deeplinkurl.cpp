/*
 * Turns a text into a normalised URL with a state machine. The text is trimmed and split into code
 * points; a pointer then walks it while the states fill the parts of a record, each with its own
 * percent-encoding. Bracketed IPv6 and opaque hosts are parsed here, the hosts of special schemes
 * by a separate helper. The finished record is written out as a string, and the first failure ends
 * the parse with nothing.
 */
#include "shell/deeplinkurl.h"

#include "shell/urlhost.h"

#include <QStringList>
#include <array>
#include <string>

// The parser follows the WHATWG URL standard's state machine for URLs without a base, for every
// scheme but file. Every pointer move below mirrors a step of that algorithm.

namespace velmora::shell {

namespace {

// Lies above the highest code point, 0x10FFFF, so it cannot be mistaken for a character of the
// text.
constexpr char32_t kEof = 0xFFFFFFFF;

bool isAlpha(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char32_t c)
{
    return c >= '0' && c <= '9';
}
bool isHexDigit(char32_t c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char32_t toLower(char32_t c)
{
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}
int hexValue(char32_t c)
{
    if (isDigit(c))
        return int(c - '0');
    return int(toLower(c) - 'a' + 10);
}

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Tells whether c must be percent-encoded in the given part of a URL. The percent sign is in none
// of the sets, so escapes already in the text pass through and are not encoded twice.
bool inSet(char32_t c, EncodeSet set)
{
    if (c < 0x20 || c > 0x7E)
        return true;
    const auto any = [c](std::u32string_view chars) { return chars.find(c) != chars.npos; };
    switch (set) {
    case EncodeSet::C0Control:
        return false;
    case EncodeSet::Fragment:
        return any(U" \"<>`");
    case EncodeSet::Query:
        return any(U" \"#<>");
    case EncodeSet::SpecialQuery:
        return any(U" \"#<>'");
    case EncodeSet::Path:
        return any(U" \"#<>?`{}");
    case EncodeSet::Userinfo:
        return any(U" \"#<>?`{}/:;=@[\\]^|");
    }
    return true;
}

void appendEncoded(QString& out, char32_t c, EncodeSet set)
{
    if (!inSet(c, set)) {
        out += QChar(char16_t(c));
        return;
    }
    // Each UTF-8 byte becomes its own escape: U+00E9 is the bytes C3 A9 and gives "%C3%A9".
    const char32_t one[1] = {c};
    const QByteArray utf8 = QString::fromUcs4(one, 1).toUtf8();
    for (const char byte : utf8)
        out += QStringLiteral("%%1").arg(uint(uchar(byte)), 2, 16, QChar(u'0')).toUpper();
}

bool isForbiddenHostCodePoint(char32_t c)
{
    return c == 0 || c == 0x09 || c == 0x0A || c == 0x0D ||
           std::u32string_view(U" #/:<>?@[\\]^|").find(c) != std::u32string_view::npos;
}

// Reads the text between the brackets into eight 16-bit pieces. pieceIndex is the next piece to
// fill; compress is the index of the first piece after the "::", or -1 while none was seen. Those
// later pieces are moved to the end once the whole text is read.
std::optional<std::array<quint16, 8>> parseIpv6(std::u32string_view in)
{
    std::array<quint16, 8> address{};
    int pieceIndex = 0;
    int compress = -1;
    size_t p = 0;
    const auto at = [&](size_t i) { return i < in.size() ? in[i] : kEof; };
    if (at(p) == ':') {
        if (at(p + 1) != ':')
            return std::nullopt;
        p += 2;
        compress = ++pieceIndex;
    }
    while (at(p) != kEof) {
        if (pieceIndex == 8)
            return std::nullopt;
        if (at(p) == ':') {
            if (compress != -1)
                return std::nullopt;
            ++p;
            // The "::" takes up at least one zero piece: in "1::2" the 1 is piece 0, the gap piece
            // 1, and compress becomes 2.
            compress = ++pieceIndex;
            continue;
        }
        int value = 0;
        int length = 0;
        while (length < 4 && isHexDigit(at(p))) {
            value = value * 0x10 + hexValue(at(p));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0)
                return std::nullopt;
            // The digits just read as hex were the first decimal number, so the pointer goes back
            // to read them again. The IPv4 tail fills two pieces, hence piece 6 is the last place
            // it can start.
            p -= size_t(length);
            if (pieceIndex > 6)
                return std::nullopt;
            int numbersSeen = 0;
            while (at(p) != kEof) {
                int ipv4Piece = -1;
                if (numbersSeen > 0) {
                    if (at(p) == '.' && numbersSeen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (!isDigit(at(p)))
                    return std::nullopt;
                while (isDigit(at(p))) {
                    const int number = int(at(p) - '0');
                    // A number that began with 0 may not go on, so "0" is taken and "01" refused.
                    if (ipv4Piece == -1)
                        ipv4Piece = number;
                    else if (ipv4Piece == 0)
                        return std::nullopt;
                    else
                        ipv4Piece = ipv4Piece * 10 + number;
                    if (ipv4Piece > 255)
                        return std::nullopt;
                    ++p;
                }
                // Two numbers share a piece, high byte first: 192.168 gives 192, then 192 * 256 +
                // 168 = 0xC0A8.
                address[pieceIndex] = quint16(address[pieceIndex] * 0x100 + ipv4Piece);
                ++numbersSeen;
                if (numbersSeen == 2 || numbersSeen == 4)
                    ++pieceIndex;
            }
            if (numbersSeen != 4)
                return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (at(p) == kEof)
                return std::nullopt;
        } else if (at(p) != kEof) {
            return std::nullopt;
        }
        address[pieceIndex] = quint16(value);
        ++pieceIndex;
    }
    if (compress != -1) {
        // Moves the pieces read after the "::" to the end, last first, leaving zeros in between.
        // For "1::2" the one swap is of pieces 7 and 2, giving 1, six zeros and 2.
        int swaps = pieceIndex - compress;
        pieceIndex = 7;
        while (pieceIndex != 0 && swaps > 0) {
            std::swap(address[pieceIndex], address[compress + swaps - 1]);
            --pieceIndex;
            --swaps;
        }
    } else if (pieceIndex != 8) {
        return std::nullopt;
    }
    return address;
}

QString serializeIpv6(const std::array<quint16, 8>& address)
{
    // The first longest run of two or more zero pieces is written as "::".
    int compress = -1;
    // Starting at 1 rules out a lone zero, and the strict comparison below keeps the earlier of
    // two equal runs.
    int bestLength = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > bestLength) {
            bestLength = j - i;
            compress = i;
        }
        i = j == i ? i + 1 : j;
    }
    QString out = QStringLiteral("[");
    bool ignoreZero = false;
    for (int i = 0; i < 8; ++i) {
        if (ignoreZero && address[i] == 0)
            continue;
        ignoreZero = false;
        if (compress == i) {
            // Away from the start, the piece before has already written one colon: 1, six zeros
            // and 2 give "1:", then ":", then "2".
            out += i == 0 ? QStringLiteral("::") : QStringLiteral(":");
            ignoreZero = true;
            continue;
        }
        out += QString::number(address[i], 16);
        if (i != 7)
            out += u':';
    }
    return out + u']';
}

// Gives the host in its serialised form. Brackets mean IPv6 for any scheme; otherwise a special
// scheme's host goes to the domain and IPv4 parser, and other hosts are kept as they are written,
// without lower-casing. An empty opaque host succeeds as an empty string, which differs from
// having no host.
std::optional<QString> parseHost(std::u32string_view in, bool special)
{
    if (!in.empty() && in.front() == '[') {
        if (in.back() != ']' || in.size() < 2)
            return std::nullopt;
        const auto address = parseIpv6(in.substr(1, in.size() - 2));
        if (!address)
            return std::nullopt;
        return serializeIpv6(*address);
    }
    if (special)
        return parseDomainOrIpv4Host(in);
    QString host;
    for (const char32_t c : in) {
        if (isForbiddenHostCodePoint(c))
            return std::nullopt;
        appendEncoded(host, c, EncodeSet::C0Control);
    }
    return host;
}

bool isSingleDot(const QString& s)
{
    return s == u"." || s.compare(u"%2e", Qt::CaseInsensitive) == 0;
}

// Escaped dots count as dots, so "%2e%2E" steps up a level just as ".." does.
bool isDoubleDot(const QString& s)
{
    return s == u".." || s.compare(u".%2e", Qt::CaseInsensitive) == 0 ||
           s.compare(u"%2e.", Qt::CaseInsensitive) == 0 ||
           s.compare(u"%2e%2e", Qt::CaseInsensitive) == 0;
}

// Leading and trailing C0 controls and spaces go, and so does every tab and newline.
std::u32string preprocess(QStringView text)
{
    const QList<uint> ucs4 = text.toUcs4();
    size_t begin = 0;
    size_t end = size_t(ucs4.size());
    while (begin < end && ucs4[qsizetype(begin)] <= 0x20)
        ++begin;
    while (end > begin && ucs4[qsizetype(end - 1)] <= 0x20)
        --end;
    std::u32string out;
    out.reserve(end - begin);
    for (size_t i = begin; i < end; ++i) {
        const char32_t c = ucs4[qsizetype(i)];
        if (c != 0x09 && c != 0x0A && c != 0x0D)
            out += c;
    }
    return out;
}

struct UrlRecord
{
    QString scheme;
    QString username;
    QString password;
    std::optional<QString> host;
    std::optional<int> port;
    QStringList path;
    std::optional<QString> opaquePath;
    std::optional<QString> query;
    std::optional<QString> fragment;
};

QString serialize(const UrlRecord& url)
{
    QString out = url.scheme + u':';
    if (url.host) {
        out += QStringLiteral("//");
        if (!url.username.isEmpty() || !url.password.isEmpty()) {
            out += url.username;
            if (!url.password.isEmpty())
                out += u':' + url.password;
            out += u'@';
        }
        out += *url.host;
        if (url.port)
            out += u':' + QString::number(*url.port);
    }
    if (url.opaquePath) {
        out += *url.opaquePath;
    } else {
        // Without a host, a path that begins with an empty segment would be written with "//" and
        // read back as an authority. The "/." prevents that: "velmora:/.//a" has the segments ""
        // and "a" and is written unchanged.
        if (!url.host && url.path.size() > 1 && url.path.front().isEmpty())
            out += QStringLiteral("/.");
        for (const QString& segment : url.path)
            out += u'/' + segment;
    }
    if (url.query)
        out += u'?' + *url.query;
    if (url.fragment)
        out += u'#' + *url.fragment;
    return out;
}

enum class State {
    SchemeStart,
    Scheme,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    PathOrAuthority,
    Authority,
    Host,
    Port,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

} // namespace

std::optional<QString> urlSchemeOf(QStringView text)
{
    const std::u32string in = preprocess(text);
    if (in.empty() || !isAlpha(in.front()))
        return std::nullopt;
    QString scheme;
    for (const char32_t c : in) {
        if (c == ':')
            return scheme;
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
        scheme += QChar(char16_t(toLower(c)));
    }
    return std::nullopt;
}

namespace {
// Serves to leave a redundant port out of the result.
std::optional<int> defaultPort(QStringView scheme)
{
    if (scheme == u"http" || scheme == u"ws")
        return 80;
    if (scheme == u"https" || scheme == u"wss")
        return 443;
    if (scheme == u"ftp")
        return 21;
    return std::nullopt;
}
} // namespace

bool isSpecialScheme(QStringView scheme)
{
    static const QStringList special = {QStringLiteral("ftp"),  QStringLiteral("file"),
                                        QStringLiteral("http"), QStringLiteral("https"),
                                        QStringLiteral("ws"),   QStringLiteral("wss")};
    return special.contains(scheme);
}

// Runs the state machine until a state fails or the end of input has been handled. When the
// character in hand belongs to the next state, the current one also steps p back, so that the
// loop's ++p lands on it again.
std::optional<ParsedUrl> parseAbsoluteUrl(QStringView text)
{
    const std::u32string in = preprocess(text);
    const auto at = [&in](size_t i) { return i < in.size() ? in[i] : kEof; };

    UrlRecord url;
    State state = State::SchemeStart;
    // Holds the part being read. Each state that fills it must clear it before handing on, or the
    // next part would start with old characters.
    std::u32string buffer;
    bool atSignSeen = false;
    bool insideBrackets = false;
    bool passwordTokenSeen = false;
    bool special = false;
    // Where the authority, host, port and path end: also at a backslash in special URLs.
    const auto endsPart = [&special](char32_t c) {
        return c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\');
    };

    // The pointer runs one past the end so that each state sees the end of input once.
    for (size_t p = 0;; ++p) {
        const char32_t c = at(p);
        switch (state) {
        case State::SchemeStart:
            if (!isAlpha(c))
                return std::nullopt; // no scheme, and there is no base to resolve against
            buffer += toLower(c);
            state = State::Scheme;
            break;
        case State::Scheme:
            if (isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.') {
                buffer += toLower(c);
            } else if (c == ':') {
                url.scheme = QString::fromUcs4(buffer.data(), qsizetype(buffer.size()));
                buffer.clear();
                special = isSpecialScheme(url.scheme);
                if (url.scheme == u"file")
                    return std::nullopt; // its rules (drive letters, empty hosts) are not needed
                if (special) {
                    state = State::SpecialAuthoritySlashes;
                } else if (at(p + 1) == '/') {
                    state = State::PathOrAuthority;
                    ++p;
                } else {
                    url.opaquePath = QString();
                    state = State::OpaquePath;
                }
            } else {
                return std::nullopt;
            }
            break;
        case State::SpecialAuthoritySlashes:
            state = State::SpecialAuthorityIgnoreSlashes;
            if (c == '/' && at(p + 1) == '/')
                ++p;
            else
                --p;
            break;
        case State::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\') {
                state = State::Authority;
                --p;
            }
            break;
        case State::PathOrAuthority:
            if (c == '/') {
                state = State::Authority;
            } else {
                state = State::Path;
                --p;
            }
            break;
        case State::Authority:
            if (c == '@') {
                // Only the last @ ends the user information. An earlier one belongs to it and is
                // put back encoded: "a@b@host" gives the user name "a%40b".
                if (atSignSeen)
                    buffer.insert(0, U"%40");
                atSignSeen = true;
                for (const char32_t b : buffer) {
                    // Just the first colon separates user name from password; a later one is part
                    // of the password and is encoded as "%3A".
                    if (b == ':' && !passwordTokenSeen) {
                        passwordTokenSeen = true;
                        continue;
                    }
                    appendEncoded(passwordTokenSeen ? url.password : url.username, b,
                                  EncodeSet::Userinfo);
                }
                buffer.clear();
            } else if (endsPart(c)) {
                if (atSignSeen && buffer.empty())
                    return std::nullopt;
                // What the buffer holds is host and port, so the pointer goes back to read them
                // again. With "host" in the buffer, p falls by 5 and the loop's ++p brings it to
                // the "h".
                p -= buffer.size() + 1;
                buffer.clear();
                state = State::Host;
            } else {
                buffer += c;
            }
            break;
        case State::Host:
            // Inside brackets a colon belongs to the IPv6 address; in "[::1]:80" just the last one
            // starts the port.
            if (c == ':' && !insideBrackets) {
                if (buffer.empty())
                    return std::nullopt;
                url.host = parseHost(buffer, special);
                if (!url.host)
                    return std::nullopt;
                buffer.clear();
                state = State::Port;
            } else if (endsPart(c)) {
                --p;
                if (special && buffer.empty())
                    return std::nullopt; // a web address needs a host
                url.host = parseHost(buffer, special);
                if (!url.host)
                    return std::nullopt;
                buffer.clear();
                state = State::PathStart;
            } else {
                if (c == '[')
                    insideBrackets = true;
                if (c == ']')
                    insideBrackets = false;
                buffer += c;
            }
            break;
        case State::Port:
            if (isDigit(c)) {
                buffer += c;
            } else if (endsPart(c)) {
                if (!buffer.empty()) {
                    quint64 port = 0;
                    for (const char32_t d : buffer) {
                        port = port * 10 + (d - '0');
                        // Checked at each digit, so a long row of digits cannot overflow the
                        // number. Leading zeros are accepted and lost: "0080" is 80.
                        if (port > 65535)
                            return std::nullopt;
                    }
                    // A scheme without a default compares unequal to every port, so its port is
                    // kept; ":443" is dropped for https.
                    if (defaultPort(url.scheme) != int(port))
                        url.port = int(port);
                    buffer.clear();
                }
                state = State::PathStart;
                --p;
            } else {
                return std::nullopt;
            }
            break;
        case State::PathStart:
            if (special) {
                state = State::Path;
                if (c != '/' && c != '\\')
                    --p;
            } else if (c == '?') {
                url.query = QString();
                state = State::Query;
            } else if (c == '#') {
                url.fragment = QString();
                state = State::Fragment;
            } else if (c != kEof) {
                state = State::Path;
                if (c != '/')
                    --p;
            }
            break;
        case State::Path:
            if (endsPart(c)) {
                const QString segment = QString::fromUcs4(buffer.data(), qsizetype(buffer.size()));
                const bool slash = c == '/' || (special && c == '\\');
                if (isDoubleDot(segment)) {
                    // At the top there is nothing left to remove, so extra ".." segments are
                    // dropped.
                    if (!url.path.isEmpty())
                        url.path.removeLast();
                    // A dot segment at the end leaves an empty one, which keeps the final slash:
                    // "/a/b/.." becomes "/a/".
                    if (!slash)
                        url.path.append(QString());
                } else if (isSingleDot(segment) && !slash) {
                    url.path.append(QString());
                } else if (!isSingleDot(segment)) {
                    url.path.append(segment);
                }
                buffer.clear();
                if (c == '?') {
                    url.query = QString();
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment = QString();
                    state = State::Fragment;
                }
            } else {
                // The segment is kept encoded, so a later "%2e" check sees what the text said.
                QString encoded;
                appendEncoded(encoded, c, EncodeSet::Path);
                // The encoded text is plain ASCII, so copying it unit by unit is exact.
                for (const QChar ch : std::as_const(encoded))
                    buffer += char32_t(ch.unicode());
            }
            break;
        case State::OpaquePath:
            if (c == '?') {
                url.query = QString();
                state = State::Query;
            } else if (c == '#') {
                url.fragment = QString();
                state = State::Fragment;
            } else if (c != kEof) {
                appendEncoded(*url.opaquePath, c, EncodeSet::C0Control);
            }
            break;
        case State::Query:
            if (c == kEof || c == '#') {
                for (const char32_t b : buffer)
                    appendEncoded(*url.query, b,
                                  special ? EncodeSet::SpecialQuery : EncodeSet::Query);
                buffer.clear();
                if (c == '#') {
                    url.fragment = QString();
                    state = State::Fragment;
                }
            } else {
                buffer += c;
            }
            break;
        case State::Fragment:
            // Nothing but the end of input ends a fragment, so a second # stays in it as it is.
            if (c != kEof)
                appendEncoded(*url.fragment, c, EncodeSet::Fragment);
            break;
        }
        // A state may have stepped back after seeing the end, to let the next state see it too; p
        // is then below the size and the loop goes on.
        if (c == kEof && p >= in.size())
            break;
    }
    return ParsedUrl{url.scheme, serialize(url)};
}

} // namespace velmora::shell
