/*
 * Holds the state of the sign-in form and runs its requests. The setters store the text as typed,
 * submit() checks it and starts a coroutine, and the outcome comes back through the error, info,
 * hint and busy properties. The password and Google requests have separate busy flags, so both can
 * be under way at once, yet they share the error and info texts, which each clears when it starts.
 * The private setters signal only on a real change.
 */
#include "ui/signin/signincontroller.h"

#include "backend/sessionmanager.h"
#include "ui/signin/formcheck.h"

namespace velmora::ui {

namespace {

const QString kSomethingWentWrong = QStringLiteral("Something went wrong.");

// An empty error text means "no error" to the screen, so a failure without a message needs this
// general one to be seen.
QString failureText(const QString& message)
{
    return message.isEmpty() ? kSomethingWentWrong : message;
}

} // namespace

SignInController::SignInController(QObject* parent) : QObject(parent) {}

void SignInController::setBackend(backend::BackendClient* backend)
{
    if (m_backend == backend)
        return;
    // Held in a QPointer, which turns null by itself when the client is destroyed; backendChanged
    // is not emitted then.
    m_backend = backend;
    emit backendChanged();
}

void SignInController::setSiteName(const QString& siteName)
{
    if (m_siteName == siteName)
        return;
    m_siteName = siteName;
    emit siteNameChanged();
}

void SignInController::setEmail(const QString& email)
{
    if (m_email == email)
        return;
    m_email = email;
    emit emailChanged();
    // Editing a field drops only its own hint; one that points at the password survives an edit
    // here.
    if (m_hintField == Field::Email)
        clearHint();
}

void SignInController::setPassword(const QString& password)
{
    if (m_password == password)
        return;
    m_password = password;
    emit passwordChanged();
    if (m_hintField == Field::Password)
        clearHint();
}

QString SignInController::subtitle() const
{
    return QStringLiteral("Sign in with your ") + m_siteName + QStringLiteral(" account.");
}

QString SignInController::submitLabel() const
{
    if (m_formBusy)
        return QStringLiteral("Working...");
    return m_mode == Mode::SignIn ? QStringLiteral("Sign In") : QStringLiteral("Create Account");
}

QString SignInController::switchLabel() const
{
    return m_mode == Mode::SignIn ? QStringLiteral("Need an account? Sign up")
                                  : QStringLiteral("Already have an account? Sign in");
}

QString SignInController::googleLabel() const
{
    return m_googleBusy ? QStringLiteral("Opening browser...")
                        : QStringLiteral("Continue with Google");
}

QString SignInController::passwordAutocomplete() const
{
    return m_mode == Mode::SignIn ? QStringLiteral("current-password")
                                  : QStringLiteral("new-password");
}

void SignInController::submit()
{
    // A QCoro task runs at once up to its first suspension, so runSubmit() has set the flag before
    // submit() returns, and a second Enter is dropped here.
    if (m_formBusy)
        return;
    if (const auto problem = formcheck::check(m_email, m_password)) {
        setHint(problem->field == formcheck::Field::Email ? Field::Email : Field::Password,
                problem->hint);
        return;
    }
    clearHint();
    // The members keep the raw text, so it is sanitized again to send exactly what check()
    // accepted. Letting go of the returned task does not cancel the request.
    runSubmit(m_mode, formcheck::sanitizeEmail(m_email), formcheck::sanitizePassword(m_password));
}

// The parameters are taken by value because they must outlive the caller's temporaries while the
// coroutine is suspended. The copied mode also keeps the outcome tied to the request that was
// made, even if switchMode() runs meanwhile.
QCoro::Task<> SignInController::runSubmit(Mode mode, QString email, QString password)
{
    // The controller can be destroyed during the await, so no member may be touched after it until
    // this pointer has been tested.
    QPointer<SignInController> self(this);
    setError({});
    setInfo({});
    setFormBusy(true);

    std::optional<backend::AuthError> failure;
    // The request is made before it is awaited: GCC 12 mishandles temporaries inside co_await
    // expressions (and both arms of a ?: holding co_await).
    if (QPointer<backend::BackendClient> client = m_backend) {
        backend::SessionManager& sessions = client->sessions();
        QCoro::Task<std::optional<backend::AuthError>> request =
            mode == Mode::SignIn ? sessions.signInWithPassword(email, password)
                                 : sessions.signUp(email, password);
        failure = co_await std::move(request);
    } else {
        // Without a backend, a default-built error takes the same path as a refused request.
        failure = backend::AuthError{};
    }
    if (!self)
        co_return; // the screen went away meanwhile (usually because the sign-in worked)

    if (failure)
        setError(failureText(failure->message));
    else if (mode == Mode::SignUp)
        setInfo(QStringLiteral("Account created. Check your email to confirm, then sign in."));
    // Comes last, so that a handler of formBusyChanged already finds the new error or info text.
    setFormBusy(false);
}

void SignInController::startGoogle()
{
    if (m_googleBusy)
        return;
    runGoogle();
}

QCoro::Task<> SignInController::runGoogle()
{
    QPointer<SignInController> self(this);
    setError({});
    setInfo({});
    setGoogleBusy(true);

    // A set but empty string still counts as a failure and shows the general text; a missing
    // backend is reported that way.
    std::optional<QString> failure;
    if (QPointer<backend::BackendClient> client = m_backend) {
        QCoro::Task<std::optional<QString>> request = client->sessions().startGoogleSignIn();
        failure = co_await std::move(request);
    } else
        failure = QString();
    if (!self)
        co_return;

    if (failure)
        setError(failureText(*failure));
    setGoogleBusy(false);
}

void SignInController::switchMode()
{
    m_mode = m_mode == Mode::SignIn ? Mode::SignUp : Mode::SignIn;
    // The messages and the hint belong to the mode being left; the typed e-mail and password are
    // kept.
    setError({});
    setInfo({});
    clearHint();
    emit modeChanged();
    emit submitLabelChanged();
}

void SignInController::clearHint()
{
    setHint(Field::None, {});
}

void SignInController::setError(const QString& error)
{
    if (m_error == error)
        return;
    m_error = error;
    emit errorChanged();
}

void SignInController::setInfo(const QString& info)
{
    if (m_info == info)
        return;
    m_info = info;
    emit infoChanged();
}

void SignInController::setFormBusy(bool busy)
{
    if (m_formBusy == busy)
        return;
    m_formBusy = busy;
    emit formBusyChanged();
    // The label depends on this flag as well as on the mode, so its signal is sent both here and
    // from switchMode().
    emit submitLabelChanged();
}

void SignInController::setGoogleBusy(bool busy)
{
    if (m_googleBusy == busy)
        return;
    m_googleBusy = busy;
    emit googleBusyChanged();
}

void SignInController::setHint(Field field, const QString& text)
{
    // Both parts are compared because one field can go from one hint to another, such as from
    // empty to too short. They are stored before the single signal, so its readers see a matching
    // pair.
    if (m_hintField == field && m_hintText == text)
        return;
    m_hintField = field;
    m_hintText = text;
    emit hintChanged();
}

} // namespace velmora::ui
