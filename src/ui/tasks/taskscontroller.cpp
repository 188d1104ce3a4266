/*
 * Runs the tasks view: it loads the workforce and then the tasks, submits new tasks and deletes
 * existing ones. The public actions check their input and start coroutines, which report back
 * through the properties' change signals. Each coroutine holds a QPointer to the controller and
 * tests it after every wait before touching members. A successful submission runs the load again,
 * while a deletion changes the list first and restores it if the request fails.
 */
#include "ui/tasks/taskscontroller.h"

#include "backend/tables.h"
#include "ui/assistant/assistantrecord.h"

#include <QVariantMap>

namespace velmora::ui {

TasksController::TasksController(QObject* parent)
    : AssistantOpener(parent), m_workforce(new AssistantListModel(this)),
      m_tasks(new TaskListModel(this))
{
    m_tasks->setWorkforce(m_workforce);
    // The options are built from the workforce on each read, so a change of that list has to be
    // passed on as a change of the options.
    connect(m_workforce, &AssistantListModel::rowsChangedSomehow, this,
            &TasksController::assistantOptionsChanged);
}

QString TasksController::loadFailedText()
{
    return QStringLiteral("Failed to load workforce.");
}

QString TasksController::submitFailedText()
{
    return QStringLiteral("Failed to submit task.");
}

QString TasksController::deleteFailedText()
{
    return QStringLiteral("Failed to delete task.");
}

QString TasksController::requiredText()
{
    return QStringLiteral("Please fill out this field.");
}

QString TasksController::noAssistantsText() const
{
    return QStringLiteral("No assistants in your workforce yet. Add one from the Marketplace on ") +
           (m_backend ? m_backend->siteName() : QString()) + QLatin1Char('.');
}

// Only stores the client; nothing is read until load is called. The same goes for the user id.
void TasksController::setBackend(backend::BackendClient* backend)
{
    if (m_backend == backend)
        return;
    m_backend = backend;
    emit backendChanged();
}

void TasksController::setUserId(const QString& userId)
{
    if (m_userId == userId)
        return;
    m_userId = userId;
    emit userIdChanged();
}

QVariantList TasksController::assistantOptions() const
{
    QVariantList options;
    for (const backend::Assistant& a : m_workforce->assistants())
        options.append(
            QVariantMap{{QStringLiteral("value"), a.id}, {QStringLiteral("label"), a.name}});
    return options;
}

void TasksController::setChosenAssistant(const QString& id)
{
    if (m_chosen == id)
        return;
    m_chosen = id;
    emit chosenAssistantChanged();
}

void TasksController::setDraft(const QString& draft)
{
    if (m_draft == draft)
        return;
    m_draft = draft;
    emit draftChanged();
    // Typing text removes the notice, but emptying the field, as runSubmit does after success,
    // leaves it as it is.
    if (!draft.isEmpty())
        clearRequiredHint();
}

void TasksController::setError(const QString& error)
{
    if (m_error == error)
        return;
    m_error = error;
    emit errorChanged();
}

void TasksController::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void TasksController::setSubmitting(bool submitting)
{
    if (m_submitting == submitting)
        return;
    m_submitting = submitting;
    emit submittingChanged();
}

void TasksController::setRequiredHint(const QString& hint)
{
    if (m_requiredHint == hint)
        return;
    m_requiredHint = hint;
    emit requiredHintChanged();
}

void TasksController::clearRequiredHint()
{
    setRequiredHint({});
}

void TasksController::load()
{
    runLoad();
}

QCoro::Task<> TasksController::runLoad()
{
    QPointer<TasksController> self(this);
    setError({});
    QPointer<backend::BackendClient> client = m_backend;
    // Copied so that both reads are for the same user even if setUserId is called during the wait.
    const QString userId = m_userId;
    if (!client) {
        setError(loadFailedText());
        setLoading(false);
        emit loadFinished();
        co_return;
    }

    QCoro::Task<backend::TableResult<QList<backend::WorkforceItem>>> workforceRead =
        backend::tables::listWorkforce(*client, userId);
    const auto workforce = co_await std::move(workforceRead);
    if (!self)
        co_return;
    bool failed = !workforce.ok();
    if (!failed) {
        m_workforce->setAssistants(backend::assistantsOf(workforce.data));
        // Preselects the first assistant only while nothing is chosen, so a reload keeps the
        // user's choice.
        if (m_chosen.isEmpty() && m_workforce->count() > 0)
            setChosenAssistant(m_workforce->assistants().constFirst().id);

        // Fetched again because the client may have been replaced or destroyed during the first
        // wait. If the task read then fails, the workforce just stored stays in place and the old
        // task rows remain.
        client = m_backend;
        if (client) {
            QCoro::Task<backend::TableResult<QList<backend::Task>>> taskRead =
                backend::tables::listTasks(*client, userId);
            const auto tasks = co_await std::move(taskRead);
            if (!self)
                co_return;
            if (tasks.ok())
                m_tasks->setTasks(tasks.data);
            else
                failed = true;
        } else {
            failed = true;
        }
    }
    if (failed)
        setError(loadFailedText());
    // The flag starts out true and is only ever cleared here and in the early exit above, so the
    // reload after a submission does not raise it again.
    setLoading(false);
    emit loadFinished();
}

void TasksController::submit()
{
    if (m_submitting)
        return;
    // Tests the untrimmed text: "" brings up the notice, while "   " passes here, trims to nothing
    // and returns below without one.
    if (m_draft.isEmpty()) {
        setRequiredHint(requiredText());
        return;
    }
    const QString title = m_draft.trimmed();
    if (m_chosen.isEmpty() || title.isEmpty())
        return;
    runSubmit(m_chosen, title);
}

// The arguments are taken by value because the coroutine outlives the call to submit, whose local
// title would be gone after the first wait.
QCoro::Task<> TasksController::runSubmit(QString assistantId, QString title)
{
    QPointer<TasksController> self(this);
    // Set before the first wait, so a second submit arriving meanwhile returns at its guard.
    setSubmitting(true);
    setError({});
    QPointer<backend::BackendClient> client = m_backend;
    backend::WriteResult result;
    if (client) {
        QCoro::Task<backend::WriteResult> request =
            backend::tables::submitTask(*client, m_userId, assistantId, title);
        result = co_await std::move(request);
    } else {
        result.error = backend::BackendError{};
    }
    if (!self)
        co_return;
    if (result.ok()) {
        // Cleared only on success, so after a failure the text is still there for another try.
        setDraft({});
        QCoro::Task<> reload = runLoad();
        // Waiting for the reload keeps submitting true until the refreshed list has been handled.
        co_await std::move(reload);
        if (!self)
            co_return;
    } else {
        setError(submitFailedText());
    }
    setSubmitting(false);
}

void TasksController::deleteTask(const QString& taskId)
{
    // Must be copied before the removal, since it is what runDelete puts back on failure. An
    // unknown id ends at the next check without any request.
    const QList<backend::Task> keptAside = m_tasks->tasks();
    if (!m_tasks->remove(taskId))
        return;
    runDelete(taskId, keptAside);
}

QCoro::Task<> TasksController::runDelete(QString taskId, QList<backend::Task> keptAside)
{
    QPointer<TasksController> self(this);
    QPointer<backend::BackendClient> client = m_backend;
    backend::WriteResult result;
    if (client) {
        QCoro::Task<backend::WriteResult> request = backend::tables::deleteTask(*client, taskId);
        result = co_await std::move(request);
    } else {
        result.error = backend::BackendError{};
    }
    if (!self || result.ok())
        co_return;
    // Goes through the row sync, so the deleted row returns to its old place: with [a, b, c] and b
    // deleted, the rows go from [a, c] back to [a, b, c].
    m_tasks->setTasks(keptAside);
    setError(deleteFailedText());
}

void TasksController::assistantSaved(const backend::Assistant& assistant)
{
    // The list is updated before the signal goes out, so a handler that reads the workforce meets
    // the saved record.
    m_workforce->replace(assistant);
    emit assistantUpdated(assistantToVariant(assistant));
}

} // namespace velmora::ui
