#pragma once

#include "backend/records.h"
#include "ui/assistant/assistantopener.h"
#include "ui/backendtypes.h"
#include "ui/conversation/messagelistmodel.h"

#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include <QCoroTask>
#endif
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velmora::backend {
class Clock;
}

namespace velmora::ui {

// The assistant window's state: the tab, the knowledge text and the settings form (each taken
// from the assistant once, when the window opens), and their two independent saves. A save goes
// on when the window closes; its opener is still told of a success.
class AssistantWindowController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velmora::backend::BackendClient* backend READ backend WRITE setBackend NOTIFY
                   backendChanged)
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY userIdChanged)
    // The current record; the opener passes the updated one after each save.
    Q_PROPERTY(QVariantMap assistant READ assistant WRITE setAssistant NOTIFY assistantChanged)
    Q_PROPERTY(
        velmora::ui::AssistantOpener* opener READ opener WRITE setOpener NOTIFY openerChanged)
    Q_PROPERTY(QString name READ name NOTIFY assistantChanged)
    Q_PROPERTY(QString category READ category NOTIFY assistantChanged)
    Q_PROPERTY(bool owner READ owner NOTIFY ownerChanged)
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY tabChanged)

    Q_PROPERTY(
        QString knowledgeText READ knowledgeText WRITE setKnowledgeText NOTIFY knowledgeTextChanged)
    Q_PROPERTY(bool knowledgeSaving READ knowledgeSaving NOTIFY knowledgeStateChanged)
    Q_PROPERTY(bool knowledgeSaved READ knowledgeSaved NOTIFY knowledgeStateChanged)

    Q_PROPERTY(QString formName READ formName WRITE setFormName NOTIFY formChanged)
    Q_PROPERTY(QString formCategory READ formCategory WRITE setFormCategory NOTIFY formChanged)
    Q_PROPERTY(QString formRole READ formRole WRITE setFormRole NOTIFY formChanged)
    Q_PROPERTY(
        QString formPersonality READ formPersonality WRITE setFormPersonality NOTIFY formChanged)
    Q_PROPERTY(QString formPurpose READ formPurpose WRITE setFormPurpose NOTIFY formChanged)
    Q_PROPERTY(bool settingsSaving READ settingsSaving NOTIFY settingsStateChanged)
    Q_PROPERTY(bool settingsSaved READ settingsSaved NOTIFY settingsStateChanged)

    // The one-off conversation: never stored, each request carrying only its own message.
    Q_PROPERTY(velmora::ui::MessageListModel* messages READ messages CONSTANT)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)

    // { value, label } for the category dropdown: "No category", then the six names.
    Q_PROPERTY(QVariantList categoryOptions READ categoryOptions CONSTANT)
public:
    // How long "Saved" shows.
    static constexpr qint64 kSavedMs = 2000;

    explicit AssistantWindowController(QObject* parent = nullptr);

    backend::BackendClient* backend() const { return m_backend; }
    void setBackend(backend::BackendClient* backend);
    QString userId() const { return m_userId; }
    void setUserId(const QString& userId);
    QVariantMap assistant() const;
    // The first record also fills the knowledge text and the form; later ones change neither.
    void setAssistant(const QVariantMap& assistant);
    void setAssistantRecord(const backend::Assistant& assistant);
    const backend::Assistant& record() const { return m_assistant; }
    AssistantOpener* opener() const { return m_opener; }
    void setOpener(AssistantOpener* opener);
    QString name() const { return m_assistant.name; }
    QString category() const { return m_assistant.category.value_or(QString()); }
    bool owner() const;
    QString tab() const { return m_tab; }
    // "chat", "knowledge" or "settings"; anything else is ignored.
    void setTab(const QString& tab);

    QString knowledgeText() const { return m_knowledge; }
    void setKnowledgeText(const QString& text);
    bool knowledgeSaving() const { return m_knowledgeSaving; }
    bool knowledgeSaved() const { return m_knowledgeSaved; }

    QString formName() const { return m_form.name; }
    void setFormName(const QString& value);
    QString formCategory() const { return m_form.category; }
    void setFormCategory(const QString& value);
    QString formRole() const { return m_form.role; }
    void setFormRole(const QString& value);
    QString formPersonality() const { return m_form.personality; }
    void setFormPersonality(const QString& value);
    QString formPurpose() const { return m_form.purpose; }
    void setFormPurpose(const QString& value);
    bool settingsSaving() const { return m_settingsSaving; }
    bool settingsSaved() const { return m_settingsSaved; }

    static QVariantList categoryOptions();

    MessageListModel* messages() const { return m_messages; }
    bool sending() const { return m_sending; }
    // The composer's OutgoingMessage: shown at once, `requestText` goes to the assistant.
    Q_INVOKABLE void send(const QString& content, const QString& requestText);

    // Time for the "Saved" confirmations; the system clock unless a test gives one.
    void setClock(backend::Clock* clock);

    Q_INVOKABLE void saveKnowledge();
    Q_INVOKABLE void saveSettings();

signals:
    void backendChanged();
    void userIdChanged();
    void assistantChanged();
    void openerChanged();
    void ownerChanged();
    void tabChanged();
    void knowledgeTextChanged();
    void knowledgeStateChanged();
    void formChanged();
    void settingsStateChanged();
    void sendingChanged();
    // A save succeeded; the record with the stored values (also told to the opener).
    void saved(const QVariantMap& assistant);

private:
    struct Form
    {
        QString name;
        QString category;
        QString role;
        QString personality;
        QString purpose;
    };
    QCoro::Task<> runSaveKnowledge(QString text);
    QCoro::Task<> runSaveSettings(Form form);
    QCoro::Task<> clearSavedLater(bool knowledge, quint64 generation);
    // What both saves do once the write answered; `self` may be gone by then.
    static QCoro::Task<> finishSave(QPointer<AssistantWindowController> self,
                                    QPointer<AssistantOpener> opener, bool knowledge, bool ok,
                                    backend::Assistant updated);
    QCoro::Task<> runSend(QString requestText);
    void setSending(bool sending);
    void setKnowledgeState(bool saving, bool saved);
    void setSettingsState(bool saving, bool saved);

    QPointer<backend::BackendClient> m_backend;
    QString m_userId;
    backend::Assistant m_assistant;
    bool m_filled = false;
    QPointer<AssistantOpener> m_opener;
    QString m_tab = QStringLiteral("chat");
    QString m_knowledge;
    bool m_knowledgeSaving = false;
    bool m_knowledgeSaved = false;
    quint64 m_knowledgeGeneration = 0;
    Form m_form;
    bool m_settingsSaving = false;
    bool m_settingsSaved = false;
    quint64 m_settingsGeneration = 0;
    backend::Clock* m_clock;
    MessageListModel* m_messages;
    bool m_sending = false;
};

} // namespace velmora::ui
