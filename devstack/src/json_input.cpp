/*
 * Screens JSON text for nesting depth in one flat pass before handing it to the parser, so depth
 * is bounded before any document is built.
 */
#include "json_input.h"

namespace devstack {

bool json_depth_within(std::string_view text, int max_depth)
{
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Skips the escaped character, so an escaped quote does not end the string and
            // brackets after it stay uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

nlohmann::json parse_json_input(std::string_view text)
{
    if (!json_depth_within(text))
        return nlohmann::json::value_t::discarded;
    // The false argument turns off exceptions: a syntax error comes back as a discarded value,
    // like excess depth.
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
}

} // namespace devstack
