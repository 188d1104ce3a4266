#pragma once

#include <QString>
#include <optional>
#include <string_view>

namespace velmora::shell {

// The host of a URL with a special scheme (http, https, ws, wss, ftp) as the WHATWG URL standard
// parses it, without IPv6 literals: percent-decoded, the domain in its ASCII form, or an IPv4
// address when it ends in a number. Gives the serialised host, or nothing on failure.
std::optional<QString> parseDomainOrIpv4Host(std::u32string_view input);

} // namespace velmora::shell
