#pragma once

#include <httplib.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace devstack::http {

void send_json(httplib::Response& res, int status, const nlohmann::json& body,
               const char* content_type = "application/json; charset=utf-8");
void send_html(httplib::Response& res, int status, const std::string& html);
void redirect(httplib::Response& res, const std::string& location);

std::string url_encode(const std::string& s); // RFC 3986 unreserved kept
std::string url_decode(const std::string& s, bool plus_as_space);
std::multimap<std::string, std::string> parse_form(const std::string& body);
std::string html_escape(const std::string& s);

// The token after "Bearer " (any case), if the header is present and well formed.
std::optional<std::string> bearer_token(const httplib::Request& req);

// Appends name=value pairs to a URL's query, before any fragment.
std::string add_query(const std::string& url, const std::string& encoded_pairs);

bool is_uuid(const std::string& s);
// Well-formed UTF-8 without NUL: text that PostgreSQL stores as it is.
bool is_clean_text(const std::string& s);
std::string lower(std::string s);

} // namespace devstack::http
