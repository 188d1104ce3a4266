#pragma once

#include "backend/backenderror.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace velmora::backend {

// One table query, written into the REST request's query string and headers.
struct RestQuery
{
    QString select;                    // as the caller writes it; blanks are stripped on the wire
    QList<QPair<QString, QString>> eq; // column, value (sent as "eq.<value>"), in order
    QString orderColumn;               // empty: no order
    bool orderDescending = false;
    std::optional<int> limit;
    bool singleObject = false;         // Accept: application/vnd.pgrst.object+json
    bool returnRepresentation = false; // Prefer: return=representation (select "*" if empty)
};

// One table request as data: what the operation sends, before headers and encoding are added.
struct TableRequest
{
    QByteArray method;
    QString table;
    RestQuery query;
    std::optional<QByteArray> body; // exact JSON text, members in their wire order
};

struct RestResult
{
    std::optional<QJsonValue> data; // none when no data
    std::optional<BackendError> error;
    int status = 0;
    bool ok() const { return !error; }
};

// The column list without white space, except inside double-quoted names.
QString compactColumnList(const QString& select);

// Form encoding of one name or value: unreserved characters stay, a space becomes '+',
// everything else is percent-encoded with upper-case hex digits.
QByteArray formEncode(const QString& text);

// Name=value pairs, form-encoded and joined with '&'.
QByteArray formQuery(const QList<QPair<QString, QString>>& pairs);

// The query string (without '?'): select, the filters in order, order, limit.
QByteArray encodeRestQuery(const RestQuery& query);

} // namespace velmora::backend
