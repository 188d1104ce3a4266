/*
 * Shared helpers for writing HTTP replies, encoding and decoding URL and form text, reading a
 * bearer token, and checking strings from outside. The reply writers change only the response they
 * are given, and the text functions work on their arguments alone, so there is no state or call
 * order to respect. Form parsing relies on the URL decoder, and token reading on the lowercasing
 * helper. The two validators answer yes or no and leave the reaction to their caller.
 */
#include "http_util.h"

#include <cctype>

namespace devstack::http {

void send_json(httplib::Response& res, int status, const nlohmann::json& body,
               const char* content_type)
{
    res.status = status;
    // The replace handler substitutes U+FFFD for invalid UTF-8; with the library's default strict
    // handler, dump() would throw on such a string. The indent of -1 keeps the output on one line.
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    content_type);
}

void send_html(httplib::Response& res, int status, const std::string& html)
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(html, "text/html; charset=utf-8");
}

void redirect(httplib::Response& res, const std::string& location)
{
    res.status = 302;
    res.set_header("Location", location);
    res.set_header("Cache-Control", "no-store");
}

std::string url_encode(const std::string& s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Bytes are taken as unsigned so that isalnum gets a valid argument and the shift yields an
    // index from 0 to 15. A space (0x20) becomes %20, and a two-byte UTF-8 character becomes two
    // escapes.
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

std::string url_decode(const std::string& s, bool plus_as_space)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An escape is decoded only when two hex digits follow; otherwise the percent sign is
        // copied as it stands, so "100%" survives and stoi never sees a bad digit. "%41" gives
        // "A", and the extra step of 2 skips its digits.
        if (s[i] == '%' && i + 2 < s.size() &&
            std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else if (s[i] == '+' && plus_as_space) {
            out.push_back(' ');
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::multimap<std::string, std::string> parse_form(const std::string& body)
{
    std::multimap<std::string, std::string> out;
    std::size_t start = 0;
    // Splitting comes before decoding, so an encoded "%26" or "%3D" stays inside its name or
    // value. Repeated names are all kept, and "a=1&&b" gives a with "1" and b with an empty value.
    while (start < body.size()) {
        std::size_t amp = body.find('&', start);
        if (amp == std::string::npos)
            amp = body.size();
        std::string pair = body.substr(start, amp - start);
        if (!pair.empty()) {
            auto eq = pair.find('=');
            // Without "=", eq is npos and substr takes the whole pair as the name. Only the first
            // "=" splits, so later ones belong to the value.
            std::string k = pair.substr(0, eq);
            std::string v = eq == std::string::npos ? "" : pair.substr(eq + 1);
            out.emplace(url_decode(k, true), url_decode(v, true));
        }
        start = amp + 1;
    }
    return out;
}

std::string html_escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::optional<std::string> bearer_token(const httplib::Request& req)
{
    if (!req.has_header("Authorization"))
        return std::nullopt;
    std::string h = req.get_header_value("Authorization");
    // The size test comes first so that a short header is rejected before the prefix is compared;
    // the prefix includes its space.
    if (h.size() < 7 || lower(h.substr(0, 7)) != "bearer ")
        return std::nullopt;
    std::string token = h.substr(7);
    while (!token.empty() && token.front() == ' ')
        token.erase(token.begin());
    while (!token.empty() && token.back() == ' ')
        token.pop_back();
    if (token.empty())
        return std::nullopt;
    return token;
}

std::string add_query(const std::string& url, const std::string& encoded_pairs)
{
    // The fragment is set aside first, because pairs placed after "#" would not be part of the
    // query: "/p?a=1#f" with "b=2" gives "/p?a=1&b=2#f".
    auto hash = url.find('#');
    std::string base = url.substr(0, hash);
    std::string frag = hash == std::string::npos ? "" : url.substr(hash);
    char sep = base.find('?') == std::string::npos ? '?' : '&';
    // A base that already ends in a separator gets no second one; the zero character marks that
    // case.
    if (!base.empty() && (base.back() == '?' || base.back() == '&'))
        sep = '\0';
    return sep ? base + sep + encoded_pairs + frag : base + encoded_pairs + frag;
}

bool is_clean_text(const std::string& s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c == 0)
            return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned int cp;
        // The lead byte fixes the sequence length and supplies the top bits. 0xC0 and 0xC1 are
        // excluded because they could only begin overlong forms of ASCII.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Rejects overlong three- and four-byte forms, values above U+10FFFF and UTF-16
        // surrogates, which the bit patterns alone would let through.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

bool is_uuid(const std::string& s)
{
    if (s.size() != 36)
        return false;
    // Checks the 8-4-4-4-12 layout with hex digits of either case; version and variant bits are
    // not examined.
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (s[i] != '-')
                return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(s[i]))) {
            return false;
        }
    }
    return true;
}

std::string lower(std::string s)
{
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace devstack::http
