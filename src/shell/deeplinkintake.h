#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace velmora::shell {

// A text taken as a deep link: it parses as an absolute URL and its scheme is one of ours.
// Gives the URL as serialised (scheme in lower case).
std::optional<QString> acceptDeepLink(const QString& text, const QStringList& schemes);

// The link a process was started with: exactly one argument after the program's path, taken as
// above. Anything else (no argument, two or more, not a link of ours) gives nothing.
std::optional<QString> deepLinkFromArguments(const QStringList& arguments,
                                             const QStringList& schemes);

} // namespace velmora::shell
