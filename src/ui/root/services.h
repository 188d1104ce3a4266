#pragma once

#include "ui/authservice.h"
#include "ui/backendtypes.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace velmora::ui {

// What the views share: the backend client and its session. Start-up makes the one instance and
// gives it to its engine before the root loads; an engine given none (a test's) gets an empty one,
// and its views take what the test hands them.
class Services : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(velmora::ui::AuthService* session READ session CONSTANT)
    Q_PROPERTY(velmora::backend::BackendClient* backend READ backend CONSTANT)
public:
    // Both may be null (no backend). They must outlive every engine this is given to.
    Services(backend::BackendClient* backend, AuthService* session, QObject* parent = nullptr);
    ~Services() override;

    AuthService* session() const { return m_session; }
    backend::BackendClient* backend() const { return m_backend; }

    // Makes this the `Services` of that engine's QML; before anything there reads it.
    void attachTo(QQmlEngine& engine);

    // The engine's side: the instance given to it, or a new empty one the engine owns.
    static Services* create(QQmlEngine* engine, QJSEngine* scriptEngine);

private:
    QPointer<backend::BackendClient> m_backend;
    QPointer<AuthService> m_session;
};

} // namespace velmora::ui
