/*
 * Answers requests for the resource scheme from the asset store and lets the ordinary network code
 * handle other addresses. createRequest picks the route, serveResource or notStored produces the
 * whole response, and AssetReply wraps it as a QNetworkReply whose signals follow from the event
 * loop. The manager and the factory hold the store by reference, so it must outlive them both.
 */
#include "shell/resourcenetwork.h"

#include "shell/resourceorigin.h"

#include <QNetworkReply>
#include <QTimer>
#include <cstring>

namespace velmora::shell {

namespace {

// A finished, in-memory reply carrying one serve_resource answer.
class AssetReply : public QNetworkReply
{
public:
    // Only the body is moved out of response in the initialiser list; its status and headers are
    // still intact for the lines below.
    AssetReply(const QNetworkRequest& request, QNetworkAccessManager::Operation op,
               ResourceResponse response, QObject* parent)
        : QNetworkReply(parent), m_body(std::move(response.body))
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, response.status);
        for (const auto& [name, value] : response.headers)
            setRawHeader(name, value);
        setHeader(QNetworkRequest::ContentLengthHeader, m_body.size());
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        // Any status but 200 becomes the same Qt error, so a 404 and a 500 differ only in the
        // status attribute. The body text serves as the error string and can still be read.
        if (response.status != 200) {
            setError(ContentNotFoundError, QString::fromUtf8(m_body));
        }
        // Signals must come after the caller has connected to the reply.
        QTimer::singleShot(0, this, [this, ok = response.status == 200] {
            emit metaDataChanged();
            if (!ok)
                emit errorOccurred(error());
            emit readyRead();
            setFinished(true);
            emit finished();
        });
    }

    // Nothing is in flight to cancel: the full body is in memory from construction.
    void abort() override {}
    qint64 bytesAvailable() const override
    {
        return m_body.size() - m_offset + QNetworkReply::bytesAvailable();
    }
    bool isSequential() const override { return true; }

protected:
    // Copies the next piece and advances the offset. With a 10-byte body at offset 8, a request
    // for 4 bytes yields 2; the next one yields -1, the end of the data. Zero means that no bytes
    // were asked for while some remain.
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, qint64(m_body.size() - m_offset));
        if (n <= 0)
            return m_offset >= m_body.size() ? -1 : 0;
        std::memcpy(data, m_body.constData() + m_offset, static_cast<size_t>(n));
        m_offset += n;
        return n;
    }

private:
    QByteArray m_body;
    qsizetype m_offset = 0;
};

// Only corvel://localhost is the resource origin; the same scheme with any other authority holds
// nothing.
bool isResourceOrigin(const QUrl& url)
{
    return url.host() == QLatin1String("localhost") && url.port() == -1 && url.userInfo().isEmpty();
}

ResourceResponse notStored(const QUrl& url)
{
    ResourceResponse response;
    response.status = 404;
    response.headers = {{"Content-Type", "text/plain"}};
    response.body = "asset not found: " + url.toEncoded();
    return response;
}

} // namespace

ResourceNetworkAccessManager::ResourceNetworkAccessManager(const AssetStore& store, QObject* parent)
    : QNetworkAccessManager(parent), m_store(store)
{}

QNetworkReply* ResourceNetworkAccessManager::createRequest(Operation op,
                                                           const QNetworkRequest& request,
                                                           QIODevice* outgoingData)
{
    const QUrl url = request.url();
    if (url.scheme() == QLatin1String(kResourceScheme)) {
        // The URL is passed fully encoded so that an escaped "?" or "#" in a path is not taken for
        // the start of a query or fragment when serveResource cuts those off.
        return new AssetReply(request, op,
                              isResourceOrigin(url)
                                  ? serveResource(m_store, url.toString(QUrl::FullyEncoded))
                                  : notStored(url),
                              this);
    }
    return QNetworkAccessManager::createRequest(op, request, outgoingData);
}

QNetworkAccessManager* ResourceNetworkFactory::create(QObject* parent)
{
    return new ResourceNetworkAccessManager(m_store, parent);
}

} // namespace velmora::shell
