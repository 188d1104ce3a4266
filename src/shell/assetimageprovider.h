#pragma once

#include "shell/assetstore.h"

#include <QQuickImageProvider>

namespace velmora::shell {

// Pictures of the asset store for the QML engine, as image://<kAssetImageProvider>/<key without
// the leading slash>: decoded as PNG at the size asked for, on the engine's image thread. Through
// the resource origin's network replies instead, the image reader would load every format plugin
// to guess what the bytes are.
inline constexpr char kAssetImageProvider[] = "asset";

// Decodes PNG bytes, scaled down to fit within `requestedSize` when given (a side of 0 follows the
// other); `fullSize` receives the picture's own size. A null image when they do not decode.
QImage readPng(QByteArray bytes, const QSize& requestedSize = {}, QSize* fullSize = nullptr);

class AssetImageProvider : public QQuickImageProvider
{
public:
    explicit AssetImageProvider(const AssetStore& store);

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    const AssetStore& m_store;
};

} // namespace velmora::shell
