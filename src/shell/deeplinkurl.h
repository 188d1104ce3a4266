#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace velmora::shell {

// An absolute URL as the WHATWG URL standard parses and serialises it.
struct ParsedUrl
{
    QString scheme; // lower case
    QString href;   // the serialised URL
};

// The scheme a text would be parsed with (lower case), or nothing when it has none.
std::optional<QString> urlSchemeOf(QStringView text);

// http, https, ws, wss, ftp and file: their URLs follow different parsing rules.
bool isSpecialScheme(QStringView scheme);

// Parses text as an absolute URL (velmora, mailto, tel, http, https, ...). Gives nothing when the
// text does not parse, and for the file scheme, whose URLs the program never takes.
std::optional<ParsedUrl> parseAbsoluteUrl(QStringView text);

} // namespace velmora::shell
