#pragma once

#include "scriptedserver.h"
#include "signedinclient.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <deque>
#include <functional>

namespace velmora::testing {

// Answers a scripted server's requests by method and last path segment ("GET tasks", "POST
// token", "DELETE chats"): queued answers first, then a standing one, else the fallback.
class RequestScript
{
public:
    using Fallback = std::function<ScriptedReply(const RecordedRequest&)>;

    RequestScript(ScriptedServer& server, Fallback fallback)
        : m_server(server), m_fallback(std::move(fallback))
    {
        server.setHandler([this](const RecordedRequest& r) {
            const QByteArray key = keyOf(r);
            auto it = queued.find(key);
            if (it != queued.end() && !it->empty()) {
                ScriptedReply reply = it->front();
                it->pop_front();
                return reply;
            }
            if (standing.contains(key))
                return standing.value(key);
            return m_fallback(r);
        });
    }
    RequestScript(const RequestScript&) = delete;
    RequestScript& operator=(const RequestScript&) = delete;

    // "GET tasks" for a request to /rest/v1/tasks?...
    static QByteArray keyOf(const RecordedRequest& r)
    {
        QByteArray table = r.path();
        const qsizetype slash = table.lastIndexOf('/');
        if (slash >= 0)
            table = table.mid(slash + 1);
        return r.method + ' ' + table;
    }

    void queue(const QByteArray& key, const ScriptedReply& reply) { queued[key].push_back(reply); }
    void always(const QByteArray& key, const ScriptedReply& reply) { standing.insert(key, reply); }

    QList<RecordedRequest> sent(const QByteArray& key) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& r : m_server.requests()) {
            if (keyOf(r) == key)
                found.append(r);
        }
        return found;
    }

    static QJsonObject bodyOf(const RecordedRequest& r)
    {
        return QJsonDocument::fromJson(r.body).object();
    }

    static ScriptedReply ok() { return ScriptedReply::empty(204); }
    static ScriptedReply failure(int status = 500)
    {
        return ScriptedReply::json(status, R"({"message":"server says no","code":"XX000"})");
    }
    static ScriptedReply unscripted()
    {
        return ScriptedReply::json(404, R"({"message":"no script","code":"TEST"})");
    }

    QHash<QByteArray, std::deque<ScriptedReply>> queued;
    QHash<QByteArray, ScriptedReply> standing;

private:
    ScriptedServer& m_server;
    Fallback m_fallback;
};

// A signed-in backend client whose server answers table requests from a script; what the script
// does not name gets 404.
struct TableScript : SignedInClient, RequestScript
{
    TableScript() : RequestScript(server, [](const RecordedRequest&) { return unscripted(); }) {}
};

// A screen controller on the scripted client, for the signed-in user kUserId.
template <typename Controller> struct ScreenScript : TableScript
{
    Controller controller;

    ScreenScript()
    {
        controller.setBackend(client.get());
        controller.setUserId(QString::fromLatin1(kUserId));
    }

    // Loads and waits until the load has ended.
    void loadAndWait()
    {
        QSignalSpy finished(&controller, &Controller::loadFinished);
        controller.load();
        QVERIFY(finished.wait(5000));
    }
};

// The texts of one role, row by row.
inline QStringList column(const QAbstractItemModel* model, int role)
{
    QStringList list;
    for (int i = 0; i < model->rowCount(); ++i)
        list << model->data(model->index(i, 0), role).toString();
    return list;
}

} // namespace velmora::testing
