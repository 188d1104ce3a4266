#pragma once

#include "ui/assistant/assistantlistmodel.h"
#include "ui/assistant/assistantopener.h"
#include "ui/backendtypes.h"

#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include <QCoroTask>
#endif
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace velmora::ui {

// The settings window's state and actions: the account's plan and the user's own assistants,
// read together once, and their optimistic deletion.
class SettingsController : public AssistantOpener
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velmora::backend::BackendClient* backend READ backend WRITE setBackend NOTIFY
                   backendChanged)
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY userIdChanged)
    Q_PROPERTY(velmora::ui::AssistantListModel* assistants READ assistants CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QString plan READ plan NOTIFY profileChanged)
    Q_PROPERTY(QString planLabel READ planLabel NOTIFY profileChanged)
    Q_PROPERTY(QString billingText READ billingText NOTIFY profileChanged)
    Q_PROPERTY(QString noAssistantsText READ noAssistantsText NOTIFY backendChanged)
public:
    explicit SettingsController(QObject* parent = nullptr);

    backend::BackendClient* backend() const { return m_backend; }
    void setBackend(backend::BackendClient* backend);
    QString userId() const { return m_userId; }
    void setUserId(const QString& userId);
    AssistantListModel* assistants() const { return m_assistants; }
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    // The profile's plan, or "free" when there is none.
    QString plan() const;
    QString planLabel() const;
    QString billingText() const;
    QString noAssistantsText() const;

    static QString planLabelOf(const QString& plan);
    static QString billingTextOf(const std::optional<backend::Profile>& profile,
                                 const QString& siteName);
    static QString loadFailedText();
    static QString deleteFailedText();
    // The question asked before an assistant is deleted.
    Q_INVOKABLE QString deleteQuestion(const QString& name) const;

    // Reads the profile and the own assistants at the same time.
    Q_INVOKABLE void load();
    // After the user confirmed.
    Q_INVOKABLE void deleteAssistant(const QString& assistantId);

    void assistantSaved(const backend::Assistant& assistant) override;

signals:
    void backendChanged();
    void userIdChanged();
    void loadingChanged();
    void errorChanged();
    void profileChanged();
    void loadFinished();
    // The listed record of an assistant after a save in the assistant window.
    void assistantUpdated(const QVariantMap& assistant);

private:
    QCoro::Task<> runLoad();
    QCoro::Task<> runDelete(QString assistantId, QList<backend::Assistant> keptAside);
    void setError(const QString& error);

    QPointer<backend::BackendClient> m_backend;
    QString m_userId;
    AssistantListModel* m_assistants;
    std::optional<backend::Profile> m_profile;
    bool m_loading = true;
    QString m_error;
};

} // namespace velmora::ui
