/*
 * Builds single log lines from either parsed request fields or the raw text of a request. The raw
 * variant extracts method, path and parameter names from the first line, then passes them to the
 * other function, so both share one format and the same limits. Text from the client goes through
 * one escaping helper before it joins the line.
 */
#include "request_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace devstack {

namespace {

void append_printable(std::string& out, const std::string& s, std::size_t max)
{
    static const char hex[] = "0123456789abcdef";
    std::size_t n = 0;
    for (unsigned char c : s) {
        // The limit counts input bytes, not output: 16 bytes can grow to 64 characters when all
        // are escaped, plus the dots if more follow.
        if (++n > max) {
            out += "...";
            return;
        }
        // Spaces are escaped too, so a field cannot look like two, and a newline becomes \x0a
        // instead of starting a false entry. Escaping the backslash keeps real escapes
        // distinguishable from typed ones.
        if (c < 0x21 || c >= 0x7f || c == '\\') {
            out += "\\x";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
}

std::string timestamp()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    // The reentrant form fills a local struct, so threads logging at once share no buffer.
    gmtime_r(&t, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms));
    return buf;
}

} // namespace

std::string request_log_line(const std::string& method, const std::string& path,
                             const std::vector<std::string>& query_names, int status, double ms)
{
    std::string line = timestamp() + " ";
    append_printable(line, method.empty() ? "-" : method, 16);
    line += " ";
    append_printable(line, path.empty() ? "-" : path, 200);
    for (std::size_t i = 0; i < query_names.size() && i < 16; ++i) {
        line += i ? "&" : "?";
        append_printable(line, query_names[i], 32);
    }
    char tail[48];
    std::snprintf(tail, sizeof tail, " %d %.1fms", status, ms);
    return line + tail;
}

std::string request_log_line_raw(const std::string& raw, int status, double ms)
{
    const std::string first = raw.substr(0, raw.find_first_of("\r\n"));
    const std::size_t sp1 = first.find(' ');
    const std::string method = first.substr(0, sp1);
    std::string target;
    // If there is no second space, the length wraps to a huge number and substr stops at the end
    // of the line: "GET /x" still gives "/x".
    if (sp1 != std::string::npos)
        target = first.substr(sp1 + 1, first.find(' ', sp1 + 1) - sp1 - 1);
    const std::size_t q = target.find('?');
    std::vector<std::string> names;
    if (q != std::string::npos) {
        std::size_t pos = q + 1;
        while (pos <= target.size() && names.size() < 16) {
            std::size_t amp = target.find('&', pos);
            if (amp == std::string::npos)
                amp = target.size();
            std::string pair = target.substr(pos, amp - pos);
            // Only the text before "=" is kept, so values are dropped here; "?a=1&b=2" yields a
            // and b.
            if (!pair.empty())
                names.push_back(pair.substr(0, pair.find('=')));
            pos = amp + 1;
        }
    }
    return request_log_line(method, target.substr(0, q), names, status, ms);
}

} // namespace devstack
