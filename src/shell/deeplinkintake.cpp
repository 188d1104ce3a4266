/*
 * Decides whether a text is a link the program takes; start-up arguments go through the same check
 * as any other text.
 */
#include "shell/deeplinkintake.h"

#include "shell/deeplinkurl.h"

namespace velmora::shell {

std::optional<QString> acceptDeepLink(const QString& text, const QStringList& schemes)
{
    const std::optional<ParsedUrl> url = parseAbsoluteUrl(text);
    // The caller may write its schemes in any case.
    if (!url || !schemes.contains(url->scheme, Qt::CaseInsensitive))
        return std::nullopt;
    return url->href;
}

std::optional<QString> deepLinkFromArguments(const QStringList& arguments,
                                             const QStringList& schemes)
{
    if (arguments.size() != 2)
        return std::nullopt;
    return acceptDeepLink(arguments.at(1), schemes);
}

} // namespace velmora::shell
