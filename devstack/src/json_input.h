#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace devstack {

// Deeper nesting is refused: the JSON library copies and prints documents recursively, so a
// deep one from outside would overflow a request thread's stack.
constexpr int kMaxJsonDepth = 64;

// True when no array or object in the text nests deeper than max_depth (strings are skipped).
bool json_depth_within(std::string_view text, int max_depth = kMaxJsonDepth);

// Parses text from outside; a discarded value when it is not JSON or nests too deep.
nlohmann::json parse_json_input(std::string_view text);

} // namespace devstack
