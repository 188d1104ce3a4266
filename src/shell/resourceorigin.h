#pragma once

#include "shell/assetstore.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace velmora::shell {

// The private origin of the stored documents; the same in every run and on every platform.
inline constexpr char kResourceScheme[] = "corvel";
inline constexpr char kResourceOrigin[] = "corvel://localhost";

struct ResourceResponse
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
};

// Answers one request URL of the resource origin from the store.
ResourceResponse serveResource(const AssetStore& store, const QString& url,
                               const QString& origin = QString::fromLatin1(kResourceOrigin));

// The media type for a document's bytes and the path it was asked for.
QByteArray mediaTypeFor(const QByteArray& content, const QString& requestedPath);

} // namespace velmora::shell
