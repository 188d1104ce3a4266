/*
 * Serves PNG pictures to QML, either decoded when asked for or decoded ahead on a pool thread.
 * prefetch() queues ids of key and size as pending, and its worker turns them one by one into
 * ready images. requestImage() waits while its id is pending, takes a ready image out, and
 * otherwise reads and decodes by itself. The two sides meet in one shared state under a mutex,
 * which the worker co-owns, while the asset store is only pointed to, so the destructor waits for
 * the worker.
 */
#include "shell/assetimageprovider.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QSet>
#include <QThreadPool>
#include <QWaitCondition>

namespace velmora::shell {

namespace {

// A bound on waiting for a picture the worker is decoding: far beyond any decode, short enough
// that a stuck worker cannot hold the window's pictures.
constexpr int kPrefetchWaitMs = 2000;

// The size that fits within `requested` keeping the ratio of `full`, as the image reader scales
// files; a side of 0 follows the other. Invalid when no scaling down is asked for.
QSize scaledSize(const QSize& full, const QSize& requested)
{
    // With neither side asked for, or a size the reader could not tell, the picture is decoded
    // unscaled.
    if (!full.isValid() || (requested.width() <= 0 && requested.height() <= 0))
        return {};
    const QSize box(requested.width() > 0 ? requested.width() : full.width(),
                    requested.height() > 0 ? requested.height() : full.height());
    // A 512x256 picture asked for at 128x0 gets the box 128x256 and comes out as 128x64. The lower
    // bound of 1 keeps a very thin picture from losing a side to rounding.
    const QSize scaled = full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return scaled.width() < full.width() ? scaled : QSize();
}

} // namespace

QImage readPng(QByteArray bytes, const QSize& requestedSize, QSize* fullSize)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // Otherwise the reader loads every format plugin to ask whether it reads PNG too.
    reader.setAutoDetectImageFormat(false);
    // The size comes from the header, before any pixels are decoded, because the scaled size has
    // to be set before read().
    const QSize full = reader.size();
    if (fullSize)
        *fullSize = full;
    if (const QSize scaled = scaledSize(full, requestedSize); scaled.isValid())
        reader.setScaledSize(scaled);
    return reader.read();
}

// The state shared by the provider and its worker. The mutex guards the other fields; an id moves
// from pending to ready, or just leaves pending when its decode fails.
struct AssetImageProvider::Prefetched
{
    struct Decoded
    {
        QImage image;
        QSize fullSize;
    };
    // The size is part of the id, so a picture prefetched at 128x0 does not answer a request for
    // 128x128.
    static QByteArray idOf(const QByteArray& key, const QSize& size)
    {
        return key + ' ' + QByteArray::number(size.width()) + 'x' +
               QByteArray::number(size.height());
    }

    QMutex lock;
    QWaitCondition decoded;
    QSet<QByteArray> pending;
    QHash<QByteArray, Decoded> ready;
    bool stopped = false;
    bool working = false;
    PrefetchUse use;
};

AssetImageProvider::AssetImageProvider(const AssetStore& store)
    : QQuickImageProvider(QQuickImageProvider::Image,
                          QQmlImageProviderBase::ForceAsynchronousImageLoading),
      m_store(store), m_prefetched(std::make_shared<Prefetched>())
{}

AssetImageProvider::~AssetImageProvider()
{
    // The worker may still hold the store; it stops before its next picture.
    QMutexLocker lock(&m_prefetched->lock);
    // Clearing pending as well makes the worker drop the picture it is decoding now.
    m_prefetched->stopped = true;
    m_prefetched->pending.clear();
    m_prefetched->ready.clear();
    // One deadline covers all the waits, however often the worker wakes this thread.
    const QDeadlineTimer deadline(kPrefetchWaitMs);
    while (m_prefetched->working && !deadline.hasExpired())
        m_prefetched->decoded.wait(&m_prefetched->lock, deadline);
}

void AssetImageProvider::prefetch(const QList<Picture>& pictures)
{
    {
        QMutexLocker lock(&m_prefetched->lock);
        // A call made while a batch is running is dropped whole.
        if (m_prefetched->working)
            return; // one batch: the first screen's
        m_prefetched->working = true;
        for (const Picture& picture : pictures)
            m_prefetched->pending.insert(Prefetched::idOf(picture.key, picture.requestedSize));
    }
    // The task holds its own reference to the state, so the mutex outlives the provider even if
    // the destructor's wait runs out.
    QThreadPool::globalInstance()->start([state = m_prefetched, store = &m_store, pictures] {
        QMutexLocker lock(&state->lock);
        for (const Picture& picture : pictures) {
            if (state->stopped)
                break;
            // Reading and decoding run unlocked, so requests for other pictures are not held up.
            lock.unlock();
            std::optional<QByteArray> bytes = store->read(picture.key);
            Prefetched::Decoded decoded;
            if (bytes)
                decoded.image =
                    readPng(std::move(*bytes), picture.requestedSize, &decoded.fullSize);
            lock.relock();
            const QByteArray id = Prefetched::idOf(picture.key, picture.requestedSize);
            // The id is gone already if the list named the picture twice or the provider is
            // closing; the result is then dropped.
            if (state->pending.remove(id) && !decoded.image.isNull())
                state->ready.insert(id, std::move(decoded));
            // Waiters are woken after a failed decode too, so that they stop waiting and try for
            // themselves.
            state->decoded.wakeAll();
        }
        state->pending.clear();
        state->working = false;
        state->decoded.wakeAll();
    });
}

AssetImageProvider::PrefetchUse AssetImageProvider::prefetchUse() const
{
    QMutexLocker lock(&m_prefetched->lock);
    PrefetchUse use = m_prefetched->use;
    // Pictures still being decoded count as unused; those that failed to decode are in neither
    // set.
    use.unused = int(m_prefetched->pending.size() + m_prefetched->ready.size());
    return use;
}

QImage AssetImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const QByteArray key = '/' + id.section(u'?', 0, 0).toUtf8();
    if (!key.endsWith(".png"))
        return {};
    {
        QMutexLocker lock(&m_prefetched->lock);
        const QByteArray wanted = Prefetched::idOf(key, requestedSize);
        const QDeadlineTimer deadline(kPrefetchWaitMs);
        // Waiting releases the mutex, which lets the worker publish its result. After the deadline
        // the picture is decoded here instead.
        while (m_prefetched->pending.contains(wanted) && !deadline.hasExpired())
            m_prefetched->decoded.wait(&m_prefetched->lock, deadline);
        if (auto found = m_prefetched->ready.find(wanted); found != m_prefetched->ready.end()) {
            // Copied before the erase, which destroys the entry. A second request for the same id
            // decodes afresh.
            const Prefetched::Decoded decoded = found.value();
            m_prefetched->ready.erase(found);
            ++m_prefetched->use.served;
            if (size)
                *size = decoded.fullSize;
            return decoded.image;
        }
        ++m_prefetched->use.decodedOnRequest;
    }
    std::optional<QByteArray> bytes = m_store.read(key);
    if (!bytes)
        return {};
    return readPng(std::move(*bytes), requestedSize, size);
}

} // namespace velmora::shell
