#pragma once

#include "ui/backendtypes.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace velmora::ui {

// The composer's own state: the draft, at most one attached image with its preview, and the
// refining flag. A send hands the owner the OutgoingMessage (`sent`) and empties the composer.
class ComposerController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velmora::backend::BackendClient* backend READ backend WRITE setBackend NOTIFY
                   backendChanged)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    // The owner's busy state.
    Q_PROPERTY(bool sending READ sending WRITE setSending NOTIFY sendingChanged)
    Q_PROPERTY(bool refining READ refining NOTIFY refiningChanged)
    Q_PROPERTY(QString attachmentName READ attachmentName NOTIFY attachmentChanged)
    Q_PROPERTY(bool hasAttachment READ hasAttachment NOTIFY attachmentChanged)
    // The chip shows only once the preview is ready.
    Q_PROPERTY(bool previewReady READ previewReady NOTIFY attachmentChanged)
    Q_PROPERTY(QString previewUrl READ previewUrl NOTIFY attachmentChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY stateChanged)
    Q_PROPERTY(bool canRefine READ canRefine NOTIFY stateChanged)
public:
    // Side of the decoded thumbnail: the 20 px chip picture on screens of up to twice the density.
    static constexpr int kThumbnailSide = 40;

    explicit ComposerController(QObject* parent = nullptr);

    backend::BackendClient* backend() const { return m_backend; }
    void setBackend(backend::BackendClient* backend);
    QString draft() const { return m_draft; }
    void setDraft(const QString& draft);
    bool sending() const { return m_sending; }
    void setSending(bool sending);
    bool refining() const { return m_refining; }
    QString attachmentName() const { return m_attachmentName; }
    bool hasAttachment() const { return !m_attachmentName.isEmpty(); }
    bool previewReady() const { return !m_previewUrl.isEmpty(); }
    QString previewUrl() const { return m_previewUrl; }
    bool canSend() const;
    bool canRefine() const;

    // What the file picker returned: the first file counts; a file that is not an image clears
    // the attachment; no file leaves none.
    Q_INVOKABLE void attach(const QList<QUrl>& files);
    Q_INVOKABLE void attachFile(const QUrl& file)
    {
        attach(file.isEmpty() ? QList<QUrl>{} : QList<QUrl>{file});
    }
    Q_INVOKABLE void removeAttachment();
    Q_INVOKABLE void refine();
    // Builds the OutgoingMessage, empties the composer and emits `sent`. False when nothing went.
    Q_INVOKABLE bool send();

    // The preview of an image file: decoded at most at `side` px, cropped to a square; null when
    // the file cannot be read as an image.
    static QImage makeThumbnail(const QString& path, int side);
    static bool isImageFile(const QString& path);

signals:
    void backendChanged();
    void draftChanged();
    void sendingChanged();
    void refiningChanged();
    void attachmentChanged();
    void stateChanged();
    void sent(const QString& content, const QString& requestText);
    // The preview of the current attachment is ready or the file was refused (for tests).
    void previewSettled();

private:
    QCoro::Task<> runRefine(QString draft);
    void setAttachment(const QString& name, const QString& previewUrl);
    void previewDone(quint64 generation, const QImage& image);

    QPointer<backend::BackendClient> m_backend;
    QString m_draft;
    bool m_sending = false;
    bool m_refining = false;
    QString m_attachmentName;
    QString m_previewUrl;
    quint64 m_attachGeneration = 0;
};

} // namespace velmora::ui
