#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <deque>
#include <functional>

namespace velmora::testing {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// One request as it arrived on the wire.
struct RecordedRequest
{
    QByteArray method;
    QByteArray target; // path and query exactly as sent
    Headers headers;
    QByteArray body;

    QByteArray path() const;
    QByteArray query() const;
    // Case-insensitive; null when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const { return !header(name).isNull(); }
};

// What the server does with one request.
struct ScriptedReply
{
    enum class Action { Respond, Close, Hold };
    Action action = Action::Respond;
    int status = 200;
    Headers headers;
    QByteArray body;

    static ScriptedReply json(int status, const QByteArray& body, Headers extra = {});
    static ScriptedReply text(int status, const QByteArray& body, Headers extra = {});
    static ScriptedReply empty(int status, Headers extra = {});
    // Drops the connection without an answer.
    static ScriptedReply close();
    // Keeps the request waiting until the test answers it with respondHeld().
    static ScriptedReply hold();
};

// A loopback HTTP/1.1 server that answers from a script: queued replies first, then the
// handler. Runs on the test's event loop.
class ScriptedServer
{
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

    ScriptedServer();
    ~ScriptedServer();

    QUrl url() const;
    void enqueue(ScriptedReply reply) { m_queue.push_back(std::move(reply)); }
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    const QList<RecordedRequest>& requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    // The requests whose path ends with `suffix`.
    QList<RecordedRequest> requestsTo(QByteArrayView suffix) const;

    int heldCount() const { return int(m_held.size()); }
    // Answers the oldest held request.
    void respondHeld(const ScriptedReply& reply);

    // Stops listening: later connections are refused.
    void stop();

private:
    void accept();
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const ScriptedReply& reply);

    QTcpServer m_server;
    quint16 m_port = 0;
    std::deque<ScriptedReply> m_queue;
    Handler m_handler;
    QList<RecordedRequest> m_requests;
    std::deque<QPointer<QTcpSocket>> m_held;
};

} // namespace velmora::testing
