// Feeds arbitrary bytes to the devstack's request framing (where a request ends in a connection's
// input, before any thread runs it), whole and in two pieces. Checks: both ways give the same
// verdict, a complete request ends inside the input, and a refusal is a client or server error.

#include "gate.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

devstack::GateLimits limits()
{
    devstack::GateLimits l;
    l.max_body = 4096; // small, so the fuzzer reaches the limit
    l.max_head = 2048;
    return l;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t split = data[0] % (size);
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

    devstack::RequestScanner whole(limits());
    const devstack::RequestExtent a = whole.scan(input);

    devstack::RequestScanner pieces(limits());
    devstack::RequestExtent b = pieces.scan(input.substr(0, std::min(split, input.size())));
    if (b.state == devstack::RequestExtent::State::incomplete)
        b = pieces.scan(input);

    if (a.state != b.state || a.end != b.end || a.status != b.status)
        broken("the verdict depends on how the input arrived");
    if (a.state == devstack::RequestExtent::State::complete && (a.end == 0 || a.end > input.size()))
        broken("a complete request ends outside the input");
    if (a.state == devstack::RequestExtent::State::refused && (a.status < 400 || a.status > 599))
        broken("a refusal that is no error status");
    if (a.state == devstack::RequestExtent::State::incomplete &&
        input.size() > 2 * limits().max_body + 2 * limits().max_head + 1024)
        broken("input past every limit is still waited for");
    return 0;
}
