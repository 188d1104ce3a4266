/*
 * Holds what the user edits in an assistant window, writes it to the backend in coroutines and
 * runs a conversation beside it. Both saves take a copy of the edited values, wait for the write
 * and end in finishSave, which resets the flags, announces a success and starts the wait that
 * takes "Saved" away. They have separate flags and generation numbers, so they can run at the same
 * time. The controller may be destroyed during a co_await, so the coroutines hold it by QPointer
 * and test that before using a member again.
 */
#include "ui/assistant/assistantwindowcontroller.h"

#include "backend/airelay.h"
#include "backend/clock.h"
#include "backend/tables.h"
#include "ui/assistant/assistantrecord.h"
#include "ui/conversation/outgoingmessage.h"

namespace velmora::ui {

namespace {

// Shared by the controllers, which keep only a raw pointer to their clock; being static, it
// outlives them.
backend::SystemClock& systemClock()
{
    static backend::SystemClock clock;
    return clock;
}

std::optional<QString> noneWhenEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

AssistantWindowController::AssistantWindowController(QObject* parent)
    : QObject(parent), m_clock(&systemClock()), m_messages(new MessageListModel(this))
{}

void AssistantWindowController::setBackend(backend::BackendClient* backend)
{
    if (m_backend == backend)
        return;
    m_backend = backend;
    emit backendChanged();
}

void AssistantWindowController::setUserId(const QString& userId)
{
    if (m_userId == userId)
        return;
    // Ownership depends on both the user id and the record, so both setters compare it before and
    // after and signal only a real flip.
    const bool wasOwner = owner();
    m_userId = userId;
    emit userIdChanged();
    if (owner() != wasOwner)
        emit ownerChanged();
}

QVariantMap AssistantWindowController::assistant() const
{
    return assistantToVariant(m_assistant);
}

void AssistantWindowController::setAssistant(const QVariantMap& assistant)
{
    // An opener that has let go of its record keeps the window on the last one while it leaves.
    if (assistant.isEmpty())
        return;
    setAssistantRecord(assistantFromVariant(assistant));
}

void AssistantWindowController::setAssistantRecord(const backend::Assistant& assistant)
{
    // m_filled is part of the test because a first record equal to the default one must still
    // count as the first.
    if (m_filled && m_assistant == assistant)
        return;
    const bool wasOwner = owner();
    m_assistant = assistant;
    // Records also arrive after a save. Filling again would let a finished knowledge save wipe out
    // settings the user is still typing.
    if (!m_filled) {
        m_filled = true;
        m_knowledge = assistant.context.value_or(QString());
        m_form = Form{assistant.name, assistant.category.value_or(QString()),
                      assistant.role.value_or(QString()), assistant.personality.value_or(QString()),
                      assistant.purpose.value_or(QString())};
        emit knowledgeTextChanged();
        emit formChanged();
    }
    emit assistantChanged();
    if (owner() != wasOwner)
        emit ownerChanged();
}

void AssistantWindowController::setOpener(AssistantOpener* opener)
{
    if (m_opener == opener)
        return;
    m_opener = opener;
    emit openerChanged();
}

bool AssistantWindowController::owner() const
{
    // Without a user id nobody is the owner, even if the record's ownerId is empty too.
    return !m_userId.isEmpty() && m_assistant.ownerId == m_userId;
}

void AssistantWindowController::setTab(const QString& tab)
{
    if (tab != QLatin1String("chat") && tab != QLatin1String("knowledge") &&
        tab != QLatin1String("settings"))
        return;
    if (m_tab == tab)
        return;
    m_tab = tab;
    emit tabChanged();
}

void AssistantWindowController::setKnowledgeText(const QString& text)
{
    if (m_knowledge == text)
        return;
    m_knowledge = text;
    emit knowledgeTextChanged();
}

// The five setters share formChanged, so an edit of one field makes bindings to the others read
// their values again.
#define VELMORA_FORM_SETTER(setter, member)                                                        \
    void AssistantWindowController::setter(const QString& value)                                   \
    {                                                                                              \
        if (m_form.member == value)                                                                \
            return;                                                                                \
        m_form.member = value;                                                                     \
        emit formChanged();                                                                        \
    }
VELMORA_FORM_SETTER(setFormName, name)
VELMORA_FORM_SETTER(setFormCategory, category)
VELMORA_FORM_SETTER(setFormRole, role)
VELMORA_FORM_SETTER(setFormPersonality, personality)
VELMORA_FORM_SETTER(setFormPurpose, purpose)
#undef VELMORA_FORM_SETTER

QVariantList AssistantWindowController::categoryOptions()
{
    // The empty value is what the form holds for a record without a category, and noneWhenEmpty
    // turns it back into none on saving.
    QVariantList options{QVariantMap{{QStringLiteral("value"), QString()},
                                     {QStringLiteral("label"), QStringLiteral("No category")}}};
    for (const char* name :
         {"Productivity", "Business", "Education", "Marketing", "Finance", "Lifestyle"}) {
        const QString text = QString::fromLatin1(name);
        options.append(
            QVariantMap{{QStringLiteral("value"), text}, {QStringLiteral("label"), text}});
    }
    return options;
}

void AssistantWindowController::setClock(backend::Clock* clock)
{
    // Null goes back to the system clock, so m_clock can be used without a check.
    m_clock = clock ? clock : &systemClock();
}

void AssistantWindowController::setKnowledgeState(bool saving, bool saved)
{
    if (m_knowledgeSaving == saving && m_knowledgeSaved == saved)
        return;
    m_knowledgeSaving = saving;
    m_knowledgeSaved = saved;
    emit knowledgeStateChanged();
}

void AssistantWindowController::setSettingsState(bool saving, bool saved)
{
    if (m_settingsSaving == saving && m_settingsSaved == saved)
        return;
    m_settingsSaving = saving;
    m_settingsSaved = saved;
    emit settingsStateChanged();
}

void AssistantWindowController::saveKnowledge()
{
    // Ignores a second request while one is running. QCoro starts a coroutine at once, so the
    // saving flag is already set when runSaveKnowledge first waits, and the coroutine runs on
    // although its task is dropped.
    if (m_knowledgeSaving || !owner())
        return;
    runSaveKnowledge(m_knowledge);
}

void AssistantWindowController::saveSettings()
{
    if (m_settingsSaving || !owner())
        return;
    runSaveSettings(m_form);
}

// The text is taken by value: the coroutine outlives the caller, and typing during the save must
// not change what is reported as stored.
QCoro::Task<> AssistantWindowController::runSaveKnowledge(QString text)
{
    QPointer<AssistantWindowController> self(this);
    QPointer<AssistantOpener> opener = m_opener;
    // Fixes the id for the request and stands in for the current record if the window is gone when
    // the answer comes.
    const backend::Assistant atStart = m_assistant;
    // Makes a clearSavedLater still waiting from an earlier save out of date.
    ++m_knowledgeGeneration;
    setKnowledgeState(true, false);

    QPointer<backend::BackendClient> client = m_backend;
    backend::WriteResult result;
    if (client) {
        QCoro::Task<backend::WriteResult> request =
            backend::tables::updateAssistantContext(*client, atStart.id, text);
        result = co_await std::move(request);
    } else {
        // No request is made without a client, but finishSave still has to run to take the saving
        // flag back.
        result.error = backend::BackendError{};
    }

    // Starts from the current record, not the one at the start, so changes that came in during the
    // wait survive. If the name went from A to B meanwhile, the result has B and the new context.
    backend::Assistant updated = self ? m_assistant : atStart;
    updated.context = noneWhenEmpty(text);
    QCoro::Task<> finishing = finishSave(self, opener, true, result.ok(), std::move(updated));
    co_await std::move(finishing);
}

QCoro::Task<> AssistantWindowController::runSaveSettings(Form form)
{
    QPointer<AssistantWindowController> self(this);
    QPointer<AssistantOpener> opener = m_opener;
    const backend::Assistant atStart = m_assistant;
    ++m_settingsGeneration;
    setSettingsState(true, false);

    // The order differs from Form, where category is second; here it is last. All five come from
    // strings, so a mix-up would go unnoticed by the compiler.
    const backend::AssistantDetails details{form.name, form.role, form.personality, form.purpose,
                                            form.category};
    QPointer<backend::BackendClient> client = m_backend;
    backend::WriteResult result;
    if (client) {
        QCoro::Task<backend::WriteResult> request =
            backend::tables::updateAssistantDetails(*client, atStart.id, details);
        result = co_await std::move(request);
    } else {
        result.error = backend::BackendError{};
    }

    backend::Assistant updated = self ? m_assistant : atStart;
    // Only the name is trimmed, " Bot " becoming "Bot". The other four keep their spaces and
    // become none when empty.
    updated.name = form.name.trimmed();
    updated.role = noneWhenEmpty(form.role);
    updated.personality = noneWhenEmpty(form.personality);
    updated.purpose = noneWhenEmpty(form.purpose);
    updated.category = noneWhenEmpty(form.category);
    QCoro::Task<> finishing = finishSave(self, opener, false, result.ok(), std::move(updated));
    co_await std::move(finishing);
}

// Static because it must also work without a controller: when `self` is null, the opener is still
// told.
QCoro::Task<> AssistantWindowController::finishSave(QPointer<AssistantWindowController> self,
                                                    QPointer<AssistantOpener> opener,
                                                    bool knowledge, bool ok,
                                                    backend::Assistant updated)
{
    quint64 generation = 0;
    if (self) {
        if (knowledge) {
            generation = ++self->m_knowledgeGeneration;
            self->setKnowledgeState(false, ok);
        } else {
            generation = ++self->m_settingsGeneration;
            self->setSettingsState(false, ok);
        }
    }
    // After a failure both flags are false, and neither the signal nor the opener hears of it.
    if (!ok)
        co_return;
    if (self)
        emit self->saved(assistantToVariant(updated));
    if (opener)
        opener->assistantSaved(updated);
    // Tested again, since a receiver of saved() or the opener may have destroyed the controller.
    if (self) {
        QCoro::Task<> clearing = self->clearSavedLater(knowledge, generation);
        co_await std::move(clearing);
    }
}

QCoro::Task<> AssistantWindowController::clearSavedLater(bool knowledge, quint64 generation)
{
    QPointer<AssistantWindowController> self(this);
    QCoro::Task<> wait = m_clock->sleep(kSavedMs);
    co_await std::move(wait);
    if (!self)
        co_return;
    if (knowledge) {
        // Only the wait of the latest save may clear the flag. A first save starts with 1 and ends
        // with 2, which its wait carries; a second save begun within kSavedMs makes it 3, so the
        // first wait changes nothing.
        if (m_knowledgeGeneration == generation)
            setKnowledgeState(m_knowledgeSaving, false);
    } else if (m_settingsGeneration == generation) {
        setSettingsState(m_settingsSaving, false);
    }
}

} // namespace velmora::ui

namespace velmora::ui {

void AssistantWindowController::setSending(bool sending)
{
    if (m_sending == sending)
        return;
    m_sending = sending;
    emit sendingChanged();
}

void AssistantWindowController::send(const QString& content, const QString& requestText)
{
    // One request at a time, so each question is followed by its reply in the list. Either text
    // may be empty, but not both.
    if (m_sending || (content.isEmpty() && requestText.isEmpty()))
        return;
    setSending(true);
    // Has to come before runSend, which without a client adds its reply before it returns.
    m_messages->append(backend::ChatMessage{QStringLiteral("user"), content});
    runSend(requestText);
}

QCoro::Task<> AssistantWindowController::runSend(QString requestText)
{
    QPointer<AssistantWindowController> self(this);
    QPointer<backend::BackendClient> client = m_backend;
    // Remains the reply when there is no client, so the user still gets an entry and `sending` is
    // reset.
    backend::AiReply reply = backend::AiReply::fromError(backend::airelay::unreachableText());
    if (client) {
        QCoro::Task<backend::AiReply> request =
            backend::airelay::askAssistant(*client, requestText, m_assistant.id);
        reply = co_await std::move(request);
    }
    // A reply to a window that has closed is dropped.
    if (!self)
        co_return;
    m_messages->append(backend::ChatMessage{QStringLiteral("assistant"), replyEntryText(reply)});
    setSending(false);
}

} // namespace velmora::ui
