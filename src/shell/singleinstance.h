#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>

class QLocalSocket;

namespace velmora::shell {

// The local socket a running instance listens on, named after the application identifier and
// the user. On Unix it lives in the user's runtime folder, or, without one, in a folder of the
// user's own under the temporary folder (made or checked here). Empty, with one log line, when
// that folder is not the user's alone: links then stay with the process they were given to.
QString handoverSocketName(const QString& appId);

// A second process's side: hands the link to the instance listening on the socket. True once
// that instance has confirmed it took the link; false when nobody (of this user) listens.
bool handOverLink(const QString& socketName, const QString& link);

// The running instance's side: takes links handed over by later processes of the same user.
class SingleInstanceServer : public QObject
{
    Q_OBJECT
public:
    using LinkHandler = std::function<void(const QString&)>;

    SingleInstanceServer(QString socketName, LinkHandler onLink, QObject* parent = nullptr);

    // False when another live instance already listens (or the socket cannot be made).
    bool listen();
    QString errorString() const { return m_server.errorString(); }

private:
    void accept(QLocalSocket* socket);

    QString m_name;
    LinkHandler m_onLink;
    QLocalServer m_server;
};

} // namespace velmora::shell
