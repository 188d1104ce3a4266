#pragma once

#include <string>
#include <vector>

namespace devstack {

// One line per request for the server's log: UTC time, method, path with the names of the query
// parameters but never their values, status, duration. Bodies and headers never appear, so no
// token, key, password or code does; unprintable bytes are escaped.
std::string request_log_line(const std::string& method, const std::string& path,
                             const std::vector<std::string>& query_names, int status, double ms);

// The same from a raw request's first line (for requests refused before parsing).
std::string request_log_line_raw(const std::string& raw, int status, double ms);

} // namespace devstack
