#include "scriptedserver.h"

#include <QHostAddress>

namespace velmora::testing {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 406:
        return "Not Acceptable";
    case 409:
        return "Conflict";
    case 422:
        return "Unprocessable Entity";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

QByteArray RecordedRequest::path() const
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QByteArray RecordedRequest::query() const
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? QByteArray() : target.mid(q + 1);
}

QByteArray RecordedRequest::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

ScriptedReply ScriptedReply::json(int status, const QByteArray& body, Headers extra)
{
    ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    reply.headers = std::move(extra);
    reply.headers.append(
        qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    return reply;
}

ScriptedReply ScriptedReply::text(int status, const QByteArray& body, Headers extra)
{
    ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    reply.headers = std::move(extra);
    reply.headers.append(
        qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")));
    return reply;
}

ScriptedReply ScriptedReply::empty(int status, Headers extra)
{
    ScriptedReply reply;
    reply.status = status;
    reply.headers = std::move(extra);
    return reply;
}

ScriptedReply ScriptedReply::close()
{
    ScriptedReply reply;
    reply.action = Action::Close;
    return reply;
}

ScriptedReply ScriptedReply::hold()
{
    ScriptedReply reply;
    reply.action = Action::Hold;
    return reply;
}

ScriptedServer::ScriptedServer()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    m_port = m_server.serverPort();
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
}

ScriptedServer::~ScriptedServer()
{
    for (const auto& socket : m_held) {
        if (socket)
            socket->abort();
    }
}

QUrl ScriptedServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QList<RecordedRequest> ScriptedServer::requestsTo(QByteArrayView suffix) const
{
    QList<RecordedRequest> out;
    for (const RecordedRequest& r : m_requests) {
        if (r.path().endsWith(suffix))
            out.append(r);
    }
    return out;
}

void ScriptedServer::stop()
{
    m_server.close();
}

void ScriptedServer::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(&m_server);
        QObject::connect(socket, &QTcpSocket::readyRead, socket,
                         [this, socket] { readFrom(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void ScriptedServer::readFrom(QTcpSocket* socket)
{
    // Requests are parsed from what the socket has buffered so far; an incomplete one waits.
    QByteArray buffer = socket->property("pending").toByteArray() + socket->readAll();
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            break;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        RecordedRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        if (buffer.size() < headerEnd + 4 + length)
            break;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        m_requests.append(request);

        ScriptedReply reply;
        if (!m_queue.empty()) {
            reply = std::move(m_queue.front());
            m_queue.pop_front();
        } else if (m_handler) {
            reply = m_handler(request);
        } else {
            reply = ScriptedReply::text(500, "no scripted reply");
        }
        if (reply.action == ScriptedReply::Action::Hold) {
            m_held.push_back(socket);
            continue;
        }
        answer(socket, reply);
        if (reply.action == ScriptedReply::Action::Close)
            return;
    }
    socket->setProperty("pending", buffer);
}

void ScriptedServer::respondHeld(const ScriptedReply& reply)
{
    while (!m_held.empty()) {
        QPointer<QTcpSocket> socket = m_held.front();
        m_held.pop_front();
        if (socket) {
            answer(socket, reply);
            return;
        }
    }
}

void ScriptedServer::answer(QTcpSocket* socket, const ScriptedReply& reply)
{
    if (reply.action == ScriptedReply::Action::Close) {
        socket->abort();
        return;
    }
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
    out += reply.body;
    socket->write(out);
    socket->flush();
}

} // namespace velmora::testing
