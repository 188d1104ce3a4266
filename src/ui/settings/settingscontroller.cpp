/*
 * Loads the account's profile and the user's own assistants, words the plan for display, and
 * deletes assistants optimistically. runLoad() publishes both answers together or neither.
 * deleteAssistant() takes the row out at once and hands a copy of the former list to runDelete(),
 * which puts it back when the request fails. Both coroutines guard against this object being
 * destroyed while they wait, and report failures through setError().
 */
#include "ui/settings/settingscontroller.h"

#include "backend/tables.h"
#include "ui/assistant/assistantrecord.h"

namespace velmora::ui {

namespace {

const QString kFree = QStringLiteral("free");

QString siteName(const backend::BackendClient* client)
{
    // Without a client the texts are still built, with an empty name.
    return client ? client->siteName() : QString();
}

} // namespace

SettingsController::SettingsController(QObject* parent)
    : AssistantOpener(parent), m_assistants(new AssistantListModel(this))
{}

void SettingsController::setBackend(backend::BackendClient* backend)
{
    if (m_backend == backend)
        return;
    m_backend = backend;
    emit backendChanged();
    // The billing line names the backend's web site.
    emit profileChanged();
}

void SettingsController::setUserId(const QString& userId)
{
    if (m_userId == userId)
        return;
    m_userId = userId;
    emit userIdChanged();
}

QString SettingsController::loadFailedText()
{
    return QStringLiteral("Failed to load settings.");
}

QString SettingsController::deleteFailedText()
{
    return QStringLiteral("Failed to delete assistant.");
}

QString SettingsController::deleteQuestion(const QString& name) const
{
    return QStringLiteral("Permanently delete \"") + name +
           QStringLiteral("\"? This can't be undone \u2014 it removes the assistant for everyone "
                          "who installed it, not just you.");
}

QString SettingsController::noAssistantsText() const
{
    return QStringLiteral("You haven't created any assistants yet. Publish one from ") +
           siteName(m_backend) + QLatin1Char('.');
}

// A plan not known here is shown as stored: "pro" gives "Pro", while "team" stays "team".
QString SettingsController::planLabelOf(const QString& plan)
{
    if (plan == kFree)
        return QStringLiteral("Free");
    if (plan == QLatin1String("pro"))
        return QStringLiteral("Pro");
    if (plan == QLatin1String("business"))
        return QStringLiteral("Business");
    return plan;
}

QString SettingsController::billingTextOf(const std::optional<backend::Profile>& profile,
                                          const QString& siteName)
{
    // A missing profile, a missing plan and an empty plan all count as free, by the same rule as
    // plan().
    const QString plan =
        profile && profile->plan && !profile->plan->isEmpty() ? *profile->plan : kFree;
    QString line;
    if (plan == kFree) {
        line = QStringLiteral("You're on the free plan.");
    } else {
        // The cycle matters for paid plans alone, and falls back to monthly: plan "pro" without a
        // cycle gives "Pro plan, billed monthly."
        const QString cycle = profile && profile->billingCycle && !profile->billingCycle->isEmpty()
                                  ? *profile->billingCycle
                                  : QStringLiteral("monthly");
        line = planLabelOf(plan) + QStringLiteral(" plan, billed ") + cycle + QLatin1Char('.');
    }
    return line + QStringLiteral(" Manage billing on ") + siteName + QLatin1Char('.');
}

QString SettingsController::plan() const
{
    if (m_profile && m_profile->plan && !m_profile->plan->isEmpty())
        return *m_profile->plan;
    return kFree;
}

QString SettingsController::planLabel() const
{
    return planLabelOf(plan());
}

QString SettingsController::billingText() const
{
    return billingTextOf(m_profile, siteName(m_backend));
}

void SettingsController::setError(const QString& error)
{
    // Repeating the same text signals nothing. A load clears the error first, so a second failed
    // load is still announced.
    if (m_error == error)
        return;
    m_error = error;
    emit errorChanged();
}

void SettingsController::load()
{
    runLoad();
}

QCoro::Task<> SettingsController::runLoad()
{
    QPointer<SettingsController> self(this);
    setError({});
    QPointer<backend::BackendClient> client = m_backend;
    // Stays true unless both reads succeed, which makes a missing backend a failed load too.
    bool failed = true;
    if (client) {
        // Both requests leave before either answer is awaited.
        QCoro::Task<backend::TableResult<std::optional<backend::Profile>>> profileRead =
            backend::tables::loadProfile(*client, m_userId);
        QCoro::Task<backend::TableResult<QList<backend::Assistant>>> assistantsRead =
            backend::tables::listOwnAssistants(*client, m_userId);
        const auto profile = co_await std::move(profileRead);
        const auto assistants = co_await std::move(assistantsRead);
        // One check after both waits is enough, since nothing between them touches a member.
        if (!self)
            co_return;
        // When either read fails, the profile and the list from an earlier load stay as they were.
        if (profile.ok() && assistants.ok()) {
            failed = false;
            m_profile = profile.data;
            emit profileChanged();
            m_assistants->setAssistants(assistants.data);
        }
    }
    if (failed)
        setError(loadFailedText());
    // Starts true and is not raised again, so a later load changes nothing here and emits no
    // loadingChanged.
    if (m_loading) {
        m_loading = false;
        emit loadingChanged();
    }
    // Emitted after a failure as well; error() tells the two apart.
    emit loadFinished();
}

void SettingsController::deleteAssistant(const QString& assistantId)
{
    // Copied before the removal, so that a restore brings the row back in its old place.
    const QList<backend::Assistant> keptAside = m_assistants->assistants();
    // An id that is not listed sends no request, so a second call for the same row does nothing.
    if (!m_assistants->remove(assistantId))
        return;
    runDelete(assistantId, keptAside);
}

QCoro::Task<> SettingsController::runDelete(QString assistantId,
                                            QList<backend::Assistant> keptAside)
{
    QPointer<SettingsController> self(this);
    QPointer<backend::BackendClient> client = m_backend;
    backend::WriteResult result;
    if (client) {
        QCoro::Task<backend::WriteResult> request =
            backend::tables::deleteAssistant(*client, assistantId);
        result = co_await std::move(request);
    } else {
        // With no backend to ask, an error is filled in so that the row is restored as after a
        // refused request.
        result.error = backend::BackendError{};
    }
    if (!self || result.ok())
        co_return;
    m_assistants->setAssistants(keptAside);
    setError(deleteFailedText());
}

void SettingsController::assistantSaved(const backend::Assistant& saved)
{
    const backend::Assistant* listed = m_assistants->find(saved.id);
    // An assistant not listed here is ignored, without a signal.
    if (!listed)
        return;
    // Starts from the listed record, so fields not copied below keep their listed values instead
    // of those in `saved`.
    backend::Assistant merged = *listed;
    merged.name = saved.name;
    merged.purpose = saved.purpose;
    merged.category = saved.category;
    merged.role = saved.role;
    merged.personality = saved.personality;
    merged.context = saved.context;
    m_assistants->replace(merged);
    emit assistantUpdated(assistantToVariant(merged));
}

} // namespace velmora::ui
