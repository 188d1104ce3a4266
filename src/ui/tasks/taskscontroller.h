#pragma once

#include "ui/assistant/assistantlistmodel.h"
#include "ui/assistant/assistantopener.h"
#include "ui/backendtypes.h"
#include "ui/tasks/tasklistmodel.h"

#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include <QCoroTask>
#endif
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velmora::ui {

// The tasks view's state and actions: the workforce, the user's newest tasks, the task form, the
// optimistic deletion. Answers arriving after the view went are dropped.
class TasksController : public AssistantOpener
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velmora::backend::BackendClient* backend READ backend WRITE setBackend NOTIFY
                   backendChanged)
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY userIdChanged)
    Q_PROPERTY(velmora::ui::AssistantListModel* workforce READ workforce CONSTANT)
    Q_PROPERTY(velmora::ui::TaskListModel* tasks READ tasks CONSTANT)
    // The dropdown's options: { value: id, label: name } per workforce assistant.
    Q_PROPERTY(QVariantList assistantOptions READ assistantOptions NOTIFY assistantOptionsChanged)
    Q_PROPERTY(QString chosenAssistant READ chosenAssistant WRITE setChosenAssistant NOTIFY
                   chosenAssistantChanged)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // The notice of the required task field; empty when none shows.
    Q_PROPERTY(QString requiredHint READ requiredHint NOTIFY requiredHintChanged)
    Q_PROPERTY(QString noAssistantsText READ noAssistantsText NOTIFY backendChanged)
public:
    explicit TasksController(QObject* parent = nullptr);

    backend::BackendClient* backend() const { return m_backend; }
    void setBackend(backend::BackendClient* backend);
    QString userId() const { return m_userId; }
    void setUserId(const QString& userId);
    AssistantListModel* workforce() const { return m_workforce; }
    TaskListModel* tasks() const { return m_tasks; }
    QVariantList assistantOptions() const;
    QString chosenAssistant() const { return m_chosen; }
    void setChosenAssistant(const QString& id);
    QString draft() const { return m_draft; }
    void setDraft(const QString& draft);
    bool loading() const { return m_loading; }
    bool submitting() const { return m_submitting; }
    QString error() const { return m_error; }
    QString requiredHint() const { return m_requiredHint; }
    QString noAssistantsText() const;

    static QString loadFailedText();
    static QString submitFailedText();
    static QString deleteFailedText();
    static QString requiredText();

    // Reads the workforce, then the tasks.
    Q_INVOKABLE void load();
    // The submit button or Enter in the task field.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void deleteTask(const QString& taskId);
    Q_INVOKABLE void clearRequiredHint();

    void assistantSaved(const backend::Assistant& assistant) override;

signals:
    void backendChanged();
    void userIdChanged();
    void assistantOptionsChanged();
    void chosenAssistantChanged();
    void draftChanged();
    void loadingChanged();
    void submittingChanged();
    void errorChanged();
    void requiredHintChanged();
    // A load has ended, well or not.
    void loadFinished();
    // The stored record of an assistant after a save in the assistant window.
    void assistantUpdated(const QVariantMap& assistant);

private:
    QCoro::Task<> runLoad();
    QCoro::Task<> runSubmit(QString assistantId, QString title);
    QCoro::Task<> runDelete(QString taskId, QList<backend::Task> keptAside);
    void setError(const QString& error);
    void setLoading(bool loading);
    void setSubmitting(bool submitting);
    void setRequiredHint(const QString& hint);

    QPointer<backend::BackendClient> m_backend;
    QString m_userId;
    AssistantListModel* m_workforce;
    TaskListModel* m_tasks;
    QString m_chosen;
    QString m_draft;
    bool m_loading = true;
    bool m_submitting = false;
    QString m_error;
    QString m_requiredHint;
};

} // namespace velmora::ui
