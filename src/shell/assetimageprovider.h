#pragma once

#include "shell/assetstore.h"

#include <QQuickImageProvider>
#include <memory>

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
    ~AssetImageProvider() override;

    // A stored picture (a key such as "/assets/a@128.png") at the size an item will ask for.
    struct Picture
    {
        QByteArray key;
        QSize requestedSize;
    };
    // Decodes these pictures on a worker thread from now on, so that the screen that shows them
    // first finds them decoded. Each is kept until it is asked for once at that size; a request
    // for one still being decoded waits for it.
    void prefetch(const QList<Picture>& pictures);

    // What became of the pictures given to prefetch(): asked for and served from their early
    // decode, or not asked for yet; and how many requests were decoded when asked.
    struct PrefetchUse
    {
        int served = 0;
        int unused = 0;
        int decodedOnRequest = 0;
    };
    PrefetchUse prefetchUse() const;

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    struct Prefetched;
    const AssetStore& m_store;
    std::shared_ptr<Prefetched> m_prefetched;
};

} // namespace velmora::shell
