// Feeds arbitrary bytes to the deep-link intake and to the hand-over decoder, and checks what
// must hold for every input: a parsed link is ASCII and parses again to itself, the intake
// agrees with the parser, and a decoded hand-over message encodes back to the same bytes.

#include "shell/deeplinkhandover.h"
#include "shell/deeplinkintake.h"
#include "shell/deeplinkurl.h"

#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void broken(const char* what, const QString& text)
{
    std::fprintf(stderr, "%s: %s\n", what, qUtf8Printable(text));
    std::abort();
}

void checkLink(const QString& text)
{
    using namespace velmora::shell;
    static const QStringList schemes{QStringLiteral("velmora")};

    const std::optional<ParsedUrl> url = parseAbsoluteUrl(text);
    const std::optional<QString> taken = acceptDeepLink(text, schemes);
    if (url) {
        for (const QChar c : url->href)
            if (c.unicode() < 0x20 || c.unicode() > 0x7E)
                broken("not printable ASCII", url->href);
        const std::optional<ParsedUrl> again = parseAbsoluteUrl(url->href);
        if (!again || again->href != url->href || again->scheme != url->scheme)
            broken("does not parse to itself", url->href);
        if (urlSchemeOf(text) != url->scheme)
            broken("scheme disagrees", text);
    }
    if (taken.has_value() != (url && url->scheme == u"velmora"))
        broken("intake disagrees with the parser", text);
    if (taken && *taken != url->href)
        broken("intake changed the link", text);
    if (deepLinkFromArguments({QStringLiteral("velmora"), text}, schemes) != taken)
        broken("argument intake disagrees", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace velmora::shell;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const HandoverDecoding decoded = decodeHandover(bytes);
    if (decoded.status == HandoverDecoding::Complete) {
        if (encodeHandover(decoded.text) != bytes)
            broken("hand-over does not encode back", decoded.text);
        checkLink(decoded.text);
    }
    checkLink(QString::fromUtf8(bytes));
    return 0;
}
