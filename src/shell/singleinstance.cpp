#include "shell/singleinstance.h"

#include "shell/deeplinkhandover.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QTimer>
#include <optional>

#if defined(Q_OS_LINUX)
#include <sys/socket.h>
#include <unistd.h>
#elif defined(Q_OS_UNIX)
#include <sys/types.h>
#include <unistd.h>
#endif
#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace velmora::shell {

namespace {

Q_LOGGING_CATEGORY(lcHandover, "velmora.handover")

constexpr int kConnectTimeoutMs = 2000;
constexpr int kAnswerTimeoutMs = 10000;
constexpr int kIdleClientMs = 10000;

QString userTag()
{
#if defined(Q_OS_UNIX)
    return QString::number(::geteuid());
#else
    const QByteArray user =
        (qEnvironmentVariable("USERDOMAIN") + u'\\' + qEnvironmentVariable("USERNAME")).toUtf8();
    return QString::fromLatin1(
        QCryptographicHash::hash(user, QCryptographicHash::Sha256).toHex().left(16));
#endif
}

// The peer of a connected socket runs as this user. Where the system cannot tell, the socket's
// own access rights (this user only) stand alone.
bool peerIsThisUser(const QLocalSocket& socket)
{
#if defined(Q_OS_LINUX)
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                     &size) != 0)
        return false;
    return credentials.uid == ::geteuid();
#elif defined(Q_OS_UNIX)
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(int(socket.socketDescriptor()), &uid, &gid) != 0)
        return false;
    return uid == ::geteuid();
#else
    Q_UNUSED(socket);
    return true;
#endif
}

bool someoneListens(const QString& name)
{
    QLocalSocket probe;
    probe.connectToServer(name);
    const bool live = probe.waitForConnected(kConnectTimeoutMs);
    if (live && !peerIsThisUser(probe))
        qCWarning(lcHandover).noquote()
            << "Another user holds" << name << "- links will not reach this window";
    probe.abort();
    return live;
}

#if defined(Q_OS_UNIX)
// Makes or takes the folder as this user's alone: a real folder (no link), owned by this user,
// closed to everybody else. Gives what is wrong otherwise.
std::optional<QString> claimPrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QString::fromLocal8Bit(std::strerror(errno));
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("not a folder of its own (%1)")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    std::optional<QString> problem;
    struct stat info
    {};
    if (::fstat(fd, &info) != 0)
        problem = QString::fromLocal8Bit(std::strerror(errno));
    else if (info.st_uid != ::geteuid())
        problem = QStringLiteral("it belongs to another user");
    else if ((info.st_mode & 0077) != 0 && ::fchmod(fd, 0700) != 0)
        problem = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return problem;
}
#endif

} // namespace

QString handoverSocketName(const QString& appId)
{
    // A loop, not a regular expression: this runs at every start, before the first frame.
    QString safeId = appId;
    for (QChar& c : safeId) {
        const char16_t u = c.unicode();
        const bool kept = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') ||
                          (u >= u'0' && u <= u'9') || u == u'.' || u == u'_' || u == u'-';
        if (!kept)
            c = u'_';
    }
    const QString name = safeId + QStringLiteral(".handover.") + userTag();
#if defined(Q_OS_UNIX)
    // The runtime folder belongs to the user alone; /tmp, Qt's default, is shared.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(name);
    // Without one, a folder of this user's own in the shared one, so nobody can take the name.
    const QString folder = QDir(QDir::tempPath()).filePath(safeId + u'-' + userTag());
    if (const std::optional<QString> problem = claimPrivateFolder(folder)) {
        qCWarning(lcHandover).noquote()
            << "Links cannot be handed over:" << folder << "is unusable -" << *problem;
        return {};
    }
    return QDir(folder).filePath(name);
#else
    return name;
#endif
}

bool handOverLink(const QString& socketName, const QString& link)
{
    const QByteArray message = encodeHandover(link);
    if (message.isEmpty() || socketName.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketName);
    if (!socket.waitForConnected(kConnectTimeoutMs) || !peerIsThisUser(socket))
        return false;
    socket.write(message);
    if (!socket.waitForBytesWritten(kAnswerTimeoutMs))
        return false;
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(kAnswerTimeoutMs))
            return false;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == kHandoverAck;
}

SingleInstanceServer::SingleInstanceServer(QString socketName, LinkHandler onLink, QObject* parent)
    : QObject(parent), m_name(std::move(socketName)), m_onLink(std::move(onLink))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection())
            accept(socket);
    });
}

bool SingleInstanceServer::listen()
{
    if (m_name.isEmpty())
        return false;
    // Asked first: with access options Qt's listen() replaces a socket in use without a word
    // (and on Windows a second pipe of the same name is allowed).
    if (someoneListens(m_name))
        return false;
    // What is left is the socket of an instance that did not end cleanly, if anything.
    QLocalServer::removeServer(m_name);
    return m_server.listen(m_name);
}

void SingleInstanceServer::accept(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsThisUser(*socket)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // A client that says nothing useful is dropped after a while.
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
    idle->start(kIdleClientMs);

    auto received = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, received] {
        received->append(socket->readAll());
        const HandoverDecoding decoded = decodeHandover(*received);
        if (decoded.status == HandoverDecoding::NeedMore)
            return;
        if (decoded.status == HandoverDecoding::Complete) {
            socket->write(QByteArray(1, kHandoverAck));
            socket->flush();
            socket->disconnectFromServer();
            m_onLink(decoded.text);
            return;
        }
        socket->abort();
    });
}

} // namespace velmora::shell
