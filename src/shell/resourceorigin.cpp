/*
 * Turns a request URL into a stored document with its headers. serveResource reduces the URL to a
 * decoded path, tries a short list of keys in the store, and labels the first hit with a media
 * type taken from its leading bytes or, failing that, from the extension asked for. The functions
 * keep no state between calls beyond constant tables.
 */
#include "shell/resourceorigin.h"

#include <QHash>
#include <QRegularExpression>
#include <array>
#include <optional>

namespace velmora::shell {

// Names compare without regard to case, the first match wins, and a missing header gives an empty
// array, the same as one with an empty value.
QByteArray ResourceResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

namespace {

// The text after scheme and host: empty or beginning with "/".
QString pathOf(QString url)
{
    const qsizetype cut = url.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0)
        url.truncate(cut);
    const qsizetype schemeEnd = url.indexOf(QLatin1String("://"));
    if (schemeEnd < 0)
        return url.startsWith(u'/') ? url : QString();
    const qsizetype slash = url.indexOf(u'/', schemeEnd + 3);
    return slash < 0 ? QString() : url.mid(slash);
}

QString requestedPathOf(const QString& url)
{
    QString path = pathOf(url);
    // One trailing slash is dropped before decoding, so "/docs/" and "/docs" ask for the same
    // document, while an escaped slash at the end stays in the name. "/a%20b/" becomes "a b", and
    // "/" becomes "index.html".
    if (path.endsWith(u'/'))
        path.chop(1);
    // fromUtf8 turns malformed sequences into U+FFFD.
    path = QString::fromUtf8(QByteArray::fromPercentEncoding(path.toUtf8()));
    if (path.isEmpty())
        return QStringLiteral("index.html");
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    return path;
}

// Store keys begin with "/" and use forward slashes: "docs\a.html" is looked up as "/docs/a.html".
QByteArray keyFor(const QString& candidate)
{
    QString key = u'/' + candidate;
    key.replace(u'\\', u'/');
    return key.toUtf8();
}

// The tag must be given in upper case and be followed by a space or ">". So "<a>" matches "<A",
// but "<abbr>" does not; a tag that ends the data without that next byte does not match either.
bool startsWithTag(const QByteArray& rest, const char* tag)
{
    const QByteArray t(tag);
    if (rest.size() <= t.size() || !rest.left(t.size()).toUpper().startsWith(t))
        return false;
    const char end = rest.at(t.size());
    return end == ' ' || end == '>';
}

std::optional<QByteArray> sniff(const QByteArray& content)
{
    static const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    if (content.startsWith(png))
        return QByteArrayLiteral("image/png");
    if (content.startsWith("GIF87a") || content.startsWith("GIF89a"))
        return QByteArrayLiteral("image/gif");
    if (content.startsWith("\xff\xd8\xff"))
        return QByteArrayLiteral("image/jpeg");
    // Bytes 4 to 7 of a RIFF file hold its length, which varies, so the comparison resumes at byte
    // 8.
    if (content.startsWith("RIFF") && content.mid(8, 6) == "WEBPVP")
        return QByteArrayLiteral("image/webp");

    qsizetype i = 0;
    while (i < content.size() && QByteArray(" \t\n\f\r").contains(content.at(i)))
        ++i;
    // Sixteen bytes are enough: the longest tag has 14 and its closing character makes 15. A
    // longer tag in the list would need a longer slice.
    const QByteArray rest = content.mid(i, 16);
    static constexpr std::array tags = {"<!DOCTYPE HTML",
                                        "<HTML",
                                        "<HEAD",
                                        "<SCRIPT",
                                        "<IFRAME",
                                        "<H1",
                                        "<DIV",
                                        "<FONT",
                                        "<TABLE",
                                        "<A",
                                        "<STYLE",
                                        "<TITLE",
                                        "<B",
                                        "<BODY",
                                        "<BR",
                                        "<P",
                                        "<!--"};
    for (const char* tag : tags) {
        if (startsWithTag(rest, tag))
            return QByteArrayLiteral("text/html");
    }
    return std::nullopt;
}

// Falls back to "text/html" both for a path without a dot and for an extension outside the table.
// The lookup is case-sensitive.
QByteArray typeByName(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0)
        return QByteArrayLiteral("text/html");
    const QString ext = path.mid(dot + 1);
    static const QHash<QString, QByteArray> table = {
        {QStringLiteral("js"), "text/javascript"},
        {QStringLiteral("mjs"), "text/javascript"},
        {QStringLiteral("css"), "text/css"},
        {QStringLiteral("less"), "text/css"},
        {QStringLiteral("sass"), "text/css"},
        {QStringLiteral("styl"), "text/css"},
        {QStringLiteral("html"), "text/html"},
        {QStringLiteral("json"), "application/json"},
        {QStringLiteral("jsonld"), "application/ld+json"},
        {QStringLiteral("txt"), "text/plain"},
        {QStringLiteral("csv"), "text/csv"},
        {QStringLiteral("ico"), "image/vnd.microsoft.icon"},
        {QStringLiteral("mp4"), "video/mp4"},
        {QStringLiteral("rtf"), "application/rtf"},
        {QStringLiteral("svg"), "image/svg+xml"},
        {QStringLiteral("bin"), "application/octet-stream"},
    };
    return table.value(ext, QByteArrayLiteral("text/html"));
}

} // namespace

QByteArray mediaTypeFor(const QByteArray& content, const QString& requestedPath)
{
    // SVG skips the byte check because such a file may open with a "<!--" comment, which sniff
    // would report as HTML.
    if (!requestedPath.endsWith(QLatin1String(".svg"))) {
        if (const auto sniffed = sniff(content); sniffed && *sniffed != "text/plain")
            return *sniffed;
    }
    return typeByName(requestedPath);
}

ResourceResponse serveResource(const AssetStore& store, const QString& url, const QString& origin)
{
    const QString requested = requestedPathOf(url);
    // The order is the precedence. For "docs" the keys are "/docs", "/docs.html",
    // "/docs/index.html" and last "/index.html", so an unknown path still gets the start page with
    // status 200.
    const QString candidates[] = {requested, requested + QLatin1String(".html"),
                                  requested + QLatin1String("/index.html"),
                                  QStringLiteral("index.html")};
    ResourceResponse response;
    for (const QString& candidate : candidates) {
        if (auto body = store.read(keyFor(candidate))) {
            // The type must be worked out before the body is moved away below. It uses the path
            // asked for, not the key that matched: "app.js" answered by the start page is HTML
            // only if its bytes show it.
            response.headers = {{"Content-Type", mediaTypeFor(*body, requested)},
                                {"Access-Control-Allow-Origin", origin.toUtf8()}};
            response.body = std::move(*body);
            return response;
        }
    }
    // Reached only when the store lacks even "/index.html".
    response.status = 500;
    response.headers = {{"Content-Type", "text/plain"},
                        {"Access-Control-Allow-Origin", origin.toUtf8()}};
    response.body = "asset not found: " + requested.toUtf8();
    return response;
}

} // namespace velmora::shell
