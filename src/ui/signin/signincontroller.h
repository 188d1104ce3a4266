#pragma once

#include "ui/backendtypes.h"

#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include <QCoroTask>
#endif

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora::ui {

// State and actions of the sign-in screen: e-mail/password in two modes, Google in the browser.
// It never handles a session itself; a successful sign-in reaches the root as a session change.
class SignInController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The backend client whose session the screen signs in.
    Q_PROPERTY(velmora::backend::BackendClient* backend READ backend WRITE setBackend NOTIFY
                   backendChanged)
    Q_PROPERTY(Mode mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QString info READ info NOTIFY infoChanged)
    Q_PROPERTY(bool formBusy READ formBusy NOTIFY formBusyChanged)
    Q_PROPERTY(bool googleBusy READ googleBusy NOTIFY googleBusyChanged)
    Q_PROPERTY(Field hintField READ hintField NOTIFY hintChanged)
    Q_PROPERTY(QString hintText READ hintText NOTIFY hintChanged)
    // The service's web site, as the parent knows it from the backend client.
    Q_PROPERTY(QString siteName READ siteName WRITE setSiteName NOTIFY siteNameChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY siteNameChanged)
    Q_PROPERTY(QString submitLabel READ submitLabel NOTIFY submitLabelChanged)
    Q_PROPERTY(QString switchLabel READ switchLabel NOTIFY modeChanged)
    Q_PROPERTY(QString googleLabel READ googleLabel NOTIFY googleBusyChanged)
    Q_PROPERTY(QString passwordAutocomplete READ passwordAutocomplete NOTIFY modeChanged)
    // What the platform's input method is told of each field. Combined in QML, the Qt
    // namespace's flags are looked up by the interpreter, and its first lookup in that namespace
    // builds the namespace's whole type (milliseconds, in front of the first frame).
    Q_PROPERTY(int emailInputHints READ emailInputHints CONSTANT)
    Q_PROPERTY(int passwordInputHints READ passwordInputHints CONSTANT)
public:
    enum class Mode { SignIn, SignUp };
    Q_ENUM(Mode)
    // The field that the standard hint points at.
    enum class Field { None, Email, Password };
    Q_ENUM(Field)

    explicit SignInController(QObject* parent = nullptr);

    backend::BackendClient* backend() const { return m_backend; }
    void setBackend(backend::BackendClient* backend);
    Mode mode() const { return m_mode; }
    QString email() const { return m_email; }
    QString siteName() const { return m_siteName; }
    void setSiteName(const QString& siteName);
    void setEmail(const QString& email);
    QString password() const { return m_password; }
    void setPassword(const QString& password);
    QString error() const { return m_error; }
    QString info() const { return m_info; }
    bool formBusy() const { return m_formBusy; }
    bool googleBusy() const { return m_googleBusy; }
    Field hintField() const { return m_hintField; }
    QString hintText() const { return m_hintText; }
    QString subtitle() const;
    QString submitLabel() const;
    QString switchLabel() const;
    QString googleLabel() const;
    QString passwordAutocomplete() const;
    static int emailInputHints() { return Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase; }
    static int passwordInputHints()
    {
        return Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
               Qt::ImhNoAutoUppercase;
    }

    // Submit button or Enter in a field. Checks the form first; a problem only sets the hint.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void startGoogle();
    Q_INVOKABLE void switchMode();
    Q_INVOKABLE void clearHint();

signals:
    void backendChanged();
    void modeChanged();
    void siteNameChanged();
    void emailChanged();
    void passwordChanged();
    void errorChanged();
    void infoChanged();
    void formBusyChanged();
    void googleBusyChanged();
    void hintChanged();
    void submitLabelChanged();

private:
    QCoro::Task<> runSubmit(Mode mode, QString email, QString password);
    QCoro::Task<> runGoogle();
    void setError(const QString& error);
    void setInfo(const QString& info);
    void setFormBusy(bool busy);
    void setGoogleBusy(bool busy);
    void setHint(Field field, const QString& text);

    QPointer<backend::BackendClient> m_backend;
    Mode m_mode = Mode::SignIn;
    QString m_siteName;
    QString m_email;
    QString m_password;
    QString m_error;
    QString m_info;
    bool m_formBusy = false;
    bool m_googleBusy = false;
    Field m_hintField = Field::None;
    QString m_hintText;
};

} // namespace velmora::ui
