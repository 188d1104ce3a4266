/*
 * Gives each QML engine its Services through a process-wide map keyed by engine address:
 * attachTo() writes the entry and create() looks it up when QML asks for the singleton. The client
 * behind it can be made lazily, by the first call of backend() or session().
 */
#include "ui/root/services.h"

#include <QHash>
#include <QJSEngine>
#include <QQmlEngine>
#include <utility>

namespace velmora::ui {

namespace {

// The instance given to each engine; an entry goes with its instance.
QHash<const QQmlEngine*, Services*>& given()
{
    static QHash<const QQmlEngine*, Services*> map;
    return map;
}

} // namespace

Services::Services(backend::BackendClient* backend, QObject* parent)
    : QObject(parent), m_backend(backend)
{}

Services::Services(std::function<backend::BackendClient*()> connect, QObject* parent)
    : QObject(parent), m_connect(std::move(connect))
{}

void Services::connectOnce() const
{
    if (!m_connect)
        return;
    // The exchange empties m_connect before the factory runs, so it runs once, even when it
    // returns null or asks for backend() itself.
    m_backend = std::exchange(m_connect, nullptr)();
}

backend::BackendClient* Services::backend() const
{
    connectOnce();
    return m_backend;
}

backend::SessionManager* Services::session() const
{
    backend::BackendClient* client = backend();
    return client ? &client->sessions() : nullptr;
}

Services::~Services()
{
    // An entry left behind would make create() return a dangling pointer.
    for (auto it = given().begin(); it != given().end();) {
        if (it.value() == this)
            it = given().erase(it);
        else
            ++it;
    }
}

void Services::attachTo(QQmlEngine& engine)
{
    given().insert(&engine, this);
    // `key` is compared, not dereferenced, as the engine is already being destroyed.
    QObject::connect(&engine, &QObject::destroyed, this, [key = &engine] { given().remove(key); });
}

Services* Services::create(QQmlEngine* engine, QJSEngine*)
{
    if (Services* services = given().value(engine)) {
        // Owned by start-up: QML must never delete it.
        QJSEngine::setObjectOwnership(services, QJSEngine::CppOwnership);
        return services;
    }
    backend::BackendClient* none = nullptr;
    return new Services(none); // the engine takes it
}

} // namespace velmora::ui
