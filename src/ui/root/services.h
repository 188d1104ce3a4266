#pragma once

#include "ui/backendtypes.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>

class QJSEngine;
class QQmlEngine;

namespace velmora::ui {

// What the views share: the backend client (its session included). Start-up makes the one instance
// and gives it to its engine before the root loads; an engine given none (a test's) gets an empty
// one, and its views take what the test hands them.
class Services : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(velmora::backend::BackendClient* backend READ backend CONSTANT)
    // The client's session, for views that only follow who is signed in.
    Q_PROPERTY(velmora::backend::SessionManager* session READ session CONSTANT)
public:
    // Null means no backend. It must outlive every engine this is given to. (No default
    // constructor: the engine would use it instead of create().)
    explicit Services(backend::BackendClient* backend, QObject* parent = nullptr);
    // Made on first use (a root that never reads it, as a benchmark's, costs nothing).
    explicit Services(std::function<backend::BackendClient*()> connect, QObject* parent = nullptr);
    ~Services() override;

    backend::BackendClient* backend() const;
    backend::SessionManager* session() const;

    // Makes this the `Services` of that engine's QML; before anything there reads it.
    void attachTo(QQmlEngine& engine);

    // The engine's side: the instance given to it, or a new empty one the engine owns.
    static Services* create(QQmlEngine* engine, QJSEngine* scriptEngine);

private:
    void connectOnce() const;

    mutable std::function<backend::BackendClient*()> m_connect;
    mutable QPointer<backend::BackendClient> m_backend;
};

} // namespace velmora::ui
