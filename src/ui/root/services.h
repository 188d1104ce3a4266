#pragma once

#include "ui/authservice.h"
#include "ui/backendtypes.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>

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
    struct Parts
    {
        backend::BackendClient* backend = nullptr;
        AuthService* session = nullptr;
    };
    // Either may be null (no backend). They must outlive every engine this is given to.
    Services(backend::BackendClient* backend, AuthService* session, QObject* parent = nullptr);
    // Made on first use (a root that never reads them, as a benchmark's, costs nothing).
    explicit Services(std::function<Parts()> connect, QObject* parent = nullptr);
    ~Services() override;

    AuthService* session() const;
    backend::BackendClient* backend() const;

    // Makes this the `Services` of that engine's QML; before anything there reads it.
    void attachTo(QQmlEngine& engine);

    // The engine's side: the instance given to it, or a new empty one the engine owns.
    static Services* create(QQmlEngine* engine, QJSEngine* scriptEngine);

private:
    void connectOnce() const;

    mutable std::function<Parts()> m_connect;
    mutable QPointer<backend::BackendClient> m_backend;
    mutable QPointer<AuthService> m_session;
};

} // namespace velmora::ui
