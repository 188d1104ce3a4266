#include "shell/assetimageprovider.h"

#include <QBuffer>
#include <QImageReader>

namespace velmora::shell {

QImage readPng(QByteArray bytes, const QSize& requestedSize, QSize* fullSize)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // Otherwise the reader loads every format plugin to ask whether it reads PNG too.
    reader.setAutoDetectImageFormat(false);
    const QSize full = reader.size();
    if (fullSize)
        *fullSize = full;
    // Scaled down to fit within the size asked for, keeping the aspect ratio, as the image reader
    // does for files; a side of 0 follows the other.
    if (full.isValid() && (requestedSize.width() > 0 || requestedSize.height() > 0)) {
        const QSize box(requestedSize.width() > 0 ? requestedSize.width() : full.width(),
                        requestedSize.height() > 0 ? requestedSize.height() : full.height());
        const QSize scaled = full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        if (scaled.width() < full.width())
            reader.setScaledSize(scaled);
    }
    return reader.read();
}

AssetImageProvider::AssetImageProvider(const AssetStore& store)
    : QQuickImageProvider(QQuickImageProvider::Image,
                          QQmlImageProviderBase::ForceAsynchronousImageLoading),
      m_store(store)
{}

QImage AssetImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const QByteArray key = '/' + id.section(u'?', 0, 0).toUtf8();
    if (!key.endsWith(".png"))
        return {};
    std::optional<QByteArray> bytes = m_store.read(key);
    if (!bytes)
        return {};
    return readPng(std::move(*bytes), requestedSize, size);
}

} // namespace velmora::shell
