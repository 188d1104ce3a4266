/*
 * Keeps the state of a message being written: draft text, one image attachment, and whether a send
 * or a refinement is running. A picked image shows its name at once, while its thumbnail is
 * decoded on a pool thread and posted back; a generation counter discards results that a later
 * pick or removal has overtaken. Refining swaps the draft for the backend's reply in a coroutine.
 * Sending hands the built message out through a signal and empties the composer; the sending flag
 * is set through its setter, not by send().
 */
#include "ui/conversation/composercontroller.h"

#include "backend/airelay.h"
#include "ui/conversation/outgoingmessage.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>

namespace velmora::ui {

Q_LOGGING_CATEGORY(lcComposer, "velmora.ui.composer")

ComposerController::ComposerController(QObject* parent) : QObject(parent)
{
    // canSend() and canRefine() are computed from these states, so one signal covers a change in
    // either.
    connect(this, &ComposerController::draftChanged, this, &ComposerController::stateChanged);
    connect(this, &ComposerController::sendingChanged, this, &ComposerController::stateChanged);
    connect(this, &ComposerController::refiningChanged, this, &ComposerController::stateChanged);
    connect(this, &ComposerController::attachmentChanged, this, &ComposerController::stateChanged);
}

void ComposerController::setBackend(backend::BackendClient* backend)
{
    if (m_backend == backend)
        return;
    m_backend = backend;
    emit backendChanged();
}

void ComposerController::setDraft(const QString& draft)
{
    if (m_draft == draft)
        return;
    m_draft = draft;
    emit draftChanged();
}

void ComposerController::setSending(bool sending)
{
    if (m_sending == sending)
        return;
    m_sending = sending;
    emit sendingChanged();
}

bool ComposerController::canSend() const
{
    // A draft of blanks does not count as text, but an attachment is enough by itself.
    return !m_sending && (!m_draft.trimmed().isEmpty() || hasAttachment());
}

bool ComposerController::canRefine() const
{
    return !m_refining && !m_sending && !m_draft.trimmed().isEmpty();
}

bool ComposerController::isImageFile(const QString& path)
{
    // The media type as the platform reports it for the file's name.
    static const QMimeDatabase db;
    // Matches on the extension without opening the file. A text file renamed to .png passes here
    // and is refused once decoding fails.
    return db.mimeTypeForFile(path, QMimeDatabase::MatchExtension)
        .name()
        .startsWith(QLatin1StringView("image/"));
}

QImage ComposerController::makeThumbnail(const QString& path, int side)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty())
        return {};
    // The middle square of the picture, decoded straight at the small size where the format can.
    const int square = std::min(full.width(), full.height());
    // A 400 × 300 picture is clipped to the 300 square starting at x = 50. Being centred, the
    // square stays the middle one when the stored orientation is applied.
    reader.setClipRect(
        QRect((full.width() - square) / 2, (full.height() - square) / 2, square, square));
    // The smaller of the two sides is used, so a tiny picture is not enlarged.
    reader.setScaledSize(QSize(std::min(side, square), std::min(side, square)));
    QImage image = reader.read();
    return image;
}

void ComposerController::attach(const QList<QUrl>& files)
{
    // Raised before the early returns too, so that a decode still running cannot restore an
    // attachment that this call replaces or clears.
    ++m_attachGeneration;
    if (files.isEmpty()) {
        setAttachment(QString(), QString());
        emit previewSettled();
        return;
    }
    const QUrl& url = files.first();
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    if (path.isEmpty() || !isImageFile(path)) {
        setAttachment(QString(), QString());
        emit previewSettled();
        return;
    }
    setAttachment(QFileInfo(path).fileName(), QString());
    // Decoding may take a while for a big picture: off the UI thread.
    const quint64 generation = m_attachGeneration;
    // The controller may be destroyed while the pool decodes, so the task carries a guarded
    // pointer and dereferences it only back on the application object's thread.
    QPointer<ComposerController> self(this);
    QThreadPool::globalInstance()->start([self, path, generation] {
        const QImage image = makeThumbnail(path, kThumbnailSide);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, image] {
                if (self)
                    self->previewDone(generation, image);
            },
            Qt::QueuedConnection);
    });
}

void ComposerController::previewDone(quint64 generation, const QImage& image)
{
    if (generation != m_attachGeneration)
        return; // an earlier pick
    if (image.isNull()) {
        // Unreadable, gone, or not really an image: refused without a message.
        setAttachment(QString(), QString());
    } else {
        // Corners of 5 px on the 20 px chip picture.
        QImage rounded(image.size(), QImage::Format_ARGB32_Premultiplied);
        rounded.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is saved.
            QPainter painter(&rounded);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            const qreal radius = image.width() / 4.0;
            shape.addRoundedRect(QRectF(rounded.rect()), radius, radius);
            painter.setClipPath(shape);
            painter.drawImage(0, 0, image);
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        rounded.save(&buffer, "PNG");
        setAttachment(m_attachmentName, QStringLiteral("data:image/png;base64,") +
                                            QString::fromLatin1(png.toBase64()));
    }
    emit previewSettled();
}

void ComposerController::removeAttachment()
{
    ++m_attachGeneration;
    setAttachment(QString(), QString());
}

void ComposerController::setAttachment(const QString& name, const QString& previewUrl)
{
    if (m_attachmentName == name && m_previewUrl == previewUrl)
        return;
    m_attachmentName = name;
    m_previewUrl = previewUrl;
    emit attachmentChanged();
}

void ComposerController::refine()
{
    if (!canRefine())
        return;
    // Set before the coroutine starts: without a backend it runs to its end inside this call and
    // clears the flag itself.
    m_refining = true;
    emit refiningChanged();
    runRefine(m_draft.trimmed());
}

// Takes the draft by value, since the caller's temporary is gone once the coroutine suspends.
QCoro::Task<> ComposerController::runRefine(QString draft)
{
    QPointer<ComposerController> self(this);
    // Stands as the result when no backend is set, so that case takes the error path and leaves
    // the draft as it was.
    backend::AiReply reply = backend::AiReply::fromError(backend::airelay::unexpectedFailureText());
    if (QPointer<backend::BackendClient> client = m_backend) {
        auto pending = backend::airelay::refinePrompt(*client, draft);
        reply = co_await std::move(pending);
    }
    // The controller may have been destroyed during the wait; no member may be touched before this
    // check.
    if (!self)
        co_return;
    if (reply.error)
        qCWarning(lcComposer).noquote() << "prompt refine failed" << *reply.error;
    else
        setDraft(reply.text);
    m_refining = false;
    emit refiningChanged();
}

bool ComposerController::send()
{
    if (!canSend())
        return false;
    // Built first, because the next two calls clear the text and the name it is made from.
    // Handlers of sent() therefore find the composer already empty.
    const OutgoingMessage message = OutgoingMessage::build(m_draft.trimmed(), m_attachmentName);
    setDraft(QString());
    removeAttachment();
    emit sent(message.content, message.requestText);
    return true;
}

} // namespace velmora::ui
