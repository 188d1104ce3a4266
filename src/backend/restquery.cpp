/*
 * Builds the query string of a REST table request. encodeRestQuery() gathers plain name and value
 * pairs, and formQuery() encodes both sides of each pair once at the end, so nothing may be
 * encoded before it is added.
 */
#include "backend/restquery.h"

namespace velmora::backend {

QString compactColumnList(const QString& select)
{
    QString out;
    out.reserve(select.size());
    bool quoted = false;
    for (const QChar c : select) {
        // A doubled quote inside a quoted name flips the flag twice and so leaves it as it was.
        if (c == u'"')
            quoted = !quoted;
        if (!quoted && c.isSpace())
            continue;
        out.append(c);
    }
    return out;
}

QByteArray formEncode(const QString& text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        // Unsigned, so that bytes above 0x7F index `hex` correctly: é is C3 A9 in UTF-8 and
        // becomes %C3%A9.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '*' || c == '-' || c == '.' || c == '_') {
            out.append(char(c));
        } else if (c == ' ') {
            out.append('+');
        } else {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 0xF]);
        }
    }
    return out;
}

QByteArray formQuery(const QList<QPair<QString, QString>>& pairs)
{
    QList<QByteArray> parts;
    for (const auto& [name, value] : pairs)
        parts.append(formEncode(name) + '=' + formEncode(value));
    return parts.join('&');
}

QByteArray encodeRestQuery(const RestQuery& query)
{
    QList<QPair<QString, QString>> parts;
    auto add = [&parts](const QString& name, const QString& value) { parts.append({name, value}); };
    QString select = compactColumnList(query.select);
    // A returned representation needs a column list; without one, an empty list sends no select at
    // all.
    if (select.isEmpty() && query.returnRepresentation)
        select = QStringLiteral("*");
    if (!select.isEmpty())
        add(QStringLiteral("select"), select);
    // The operator is part of the value: column id with value "a b" goes out as id=eq.a+b.
    for (const auto& [column, value] : query.eq)
        add(column, QStringLiteral("eq.") + value);
    if (!query.orderColumn.isEmpty())
        add(QStringLiteral("order"),
            query.orderColumn +
                (query.orderDescending ? QStringLiteral(".desc") : QStringLiteral(".asc")));
    if (query.limit)
        add(QStringLiteral("limit"), QString::number(*query.limit));
    return formQuery(parts);
}

} // namespace velmora::backend
