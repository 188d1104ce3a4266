// Feeds arbitrary bytes to the devstack's handling of outside text: the JSON body intake (depth
// limit, then the parser), the clean-text check, and the request log line. Checks: the depth
// verdict agrees with the parsed document, an accepted document prints and parses back to
// itself, the clean-text check agrees with the JSON library's own UTF-8 check, and a log line
// is one printable line.

#include "http_util.h"
#include "json_input.h"
#include "request_log.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

int depth_of(const json& doc)
{
    // Iterative: the document may be deep.
    int deepest = 0;
    std::vector<std::pair<const json*, int>> todo{{&doc, 0}};
    while (!todo.empty()) {
        auto [j, d] = todo.back();
        todo.pop_back();
        if (!j->is_structured())
            continue;
        deepest = std::max(deepest, d + 1);
        for (const auto& child : *j)
            todo.push_back({&child, d + 1});
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    const bool shallow = devstack::json_depth_within(text);
    const json doc = devstack::parse_json_input(text);
    if (!doc.is_discarded()) {
        if (!shallow)
            broken("a document past the depth limit was accepted");
        if (depth_of(doc) > devstack::kMaxJsonDepth)
            broken("the depth scan let a deep document through");
        const std::string printed = doc.dump();
        if (json::parse(printed) != doc)
            broken("an accepted document does not print back to itself");
    } else if (shallow) {
        // Refused for its syntax only: the library's own verdict agrees.
        if (json::accept(text))
            broken("a shallow, valid document was refused");
    }

    bool library_clean = text.find('\0') == std::string::npos;
    if (library_clean) {
        try {
            (void)json(text).dump();
        } catch (const json::type_error&) {
            library_clean = false;
        }
    }
    if (devstack::http::is_clean_text(text) != library_clean)
        broken("the clean-text check disagrees with the JSON library on UTF-8");

    const std::string line = devstack::request_log_line_raw(text, 400, 1.5);
    for (unsigned char c : line)
        if (c < 0x20 || c >= 0x7f)
            broken("an unprintable byte in a log line");
    return 0;
}
