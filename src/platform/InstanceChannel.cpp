/*
 * Lets one process per user own a named channel and receive the arguments of later ones. claim()
 * takes the file lock first and touches the socket path only while holding it, so the lock, not
 * the socket, decides who owns the channel. In the owner, acceptConnections() filters the peers,
 * and readMessage() takes one JSON line, answers "ok" and emits argumentsReceived(); this needs a
 * running event loop. handOver() is the other end and blocks instead, with all its waits drawn
 * from one deadline.
 */
#include "InstanceChannel.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

// Asks the kernel who is at the other end of the socket, so the answer does not depend on anything
// the peer sends. A closed socket or a failed lookup counts as a different user.
bool peerIsSameUser(QLocalSocket *socket)
{
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    const int fd = int(socket->socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == geteuid();
}

QByteArray encodeMessage(const QStringList &arguments)
{
    // Compact JSON escapes line breaks inside strings, so the one raw newline marks the end of the
    // message. The arguments a and b travel as ["a","b"] plus newline, 10 bytes; no arguments
    // travel as [] plus newline.
    return QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n';
}

// An empty array is a valid message and gives an empty list; nullopt means malformed. One element
// that is not a string rejects the whole message.
std::optional<QStringList> decodeMessage(const QByteArray &line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QStringList arguments;
    for (const QJsonValue &value : document.array()) {
        if (!value.isString())
            return std::nullopt;
        arguments.append(value.toString());
    }
    return arguments;
}

} // namespace

InstanceChannel::InstanceChannel(QString name, QString directory, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
    , m_directory(directory.isEmpty() ? defaultDirectory() : std::move(directory))
{
}

InstanceChannel::~InstanceChannel()
{
    // The server goes before the lock. Closing it removes the socket file, and after the lock is
    // free that path may already belong to the next owner. Leaving the deletion to the QObject
    // parent would be too late, as children are destroyed after this body.
    if (m_server) {
        m_server->close();
        delete m_server;
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString InstanceChannel::socketPath() const
{
    return QDir(m_directory).filePath(m_name + QStringLiteral(".socket"));
}

QString InstanceChannel::lockPath() const
{
    return QDir(m_directory).filePath(m_name + QStringLiteral(".lock"));
}

bool InstanceChannel::claim()
{
    // A repeated call must stop here: opening the lock file again gives a separate open file
    // description, and flock would refuse it even within this process.
    if (m_server)
        return true;
    if (m_directory.isEmpty() || !QDir().mkpath(m_directory)) {
        m_error = QStringLiteral("No runtime folder for the instance channel.");
        return false;
    }

    const QByteArray lockFile = QFile::encodeName(lockPath());
    // O_CLOEXEC keeps the descriptor out of programs this process starts; one that inherited it
    // would hold the lock after the owner had ended.
    const int fd = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = QStringLiteral("Cannot open the instance lock %1.").arg(lockPath());
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        m_error = QStringLiteral("Another instance is running.");
        return false;
    }
    m_lockFd = fd;

    // We hold the lock, so any socket file left here belongs to an instance that has ended.
    QLocalServer::removeServer(socketPath());
    auto *server = new QLocalServer(this);
    // The access option takes effect when the socket is created, so it has to be set before
    // listen().
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath())) {
        m_error = server->errorString();
        // A failed listen gives the lock back, so this process or another can claim again.
        delete server;
        ::close(m_lockFd);
        m_lockFd = -1;
        return false;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::acceptConnections);
    return true;
}

void InstanceChannel::acceptConnections()
{
    // One newConnection signal may stand for several waiting connections, so the queue is drained.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Connected before the peer check, so that a refused socket is deleted too.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        // A writer that connects and then says nothing is dropped rather than kept forever.
        QTimer::singleShot(kIdleLimitMs, socket, [socket] { socket->abort(); });
        // Bytes that arrived before readyRead was connected may not raise it again, so they are
        // read here.
        if (socket->bytesAvailable() > 0)
            readMessage(socket);
    }
}

void InstanceChannel::readMessage(QLocalSocket *socket)
{
    // Runs again on each readyRead until a full line is there. Without a newline, 65536 buffered
    // bytes still wait and 65537 drop the connection.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxMessageBytes)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(kMaxMessageBytes + 1);
    const std::optional<QStringList> arguments = decodeMessage(line.trimmed());
    if (!arguments) {
        socket->abort();
        return;
    }
    // The acknowledgement goes out before the signal, so slow receivers do not use up the sender's
    // deadline.
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT argumentsReceived(*arguments);
}

bool InstanceChannel::handOver(const QString &name, const QString &directory, const QStringList &arguments,
                               int timeoutMs, QString *error)
{
    const QString folder = directory.isEmpty() ? defaultDirectory() : directory;
    const QString path = QDir(folder).filePath(name + QStringLiteral(".socket"));
    const QDeadlineTimer deadline(timeoutMs);
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };

    QLocalSocket socket;
    // The owner may hold the lock a moment before it listens; try again until the deadline.
    for (;;) {
        socket.connectToServer(path);
        // The wait is raised to at least 1 ms, so an attempt made just as the time runs out still
        // gets a real, bounded wait.
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired())
            return fail(QStringLiteral("The running instance did not answer: %1").arg(socket.errorString()));
        socket.abort();
        // A missing socket file fails at once, so the pause keeps the loop from spinning.
        QThread::msleep(50);
    }

    const QByteArray message = encodeMessage(arguments);
    if (message.size() > kMaxMessageBytes)
        return fail(QStringLiteral("The arguments are too long to hand over."));
    socket.write(message);
    if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
        return fail(QStringLiteral("Could not send to the running instance: %1").arg(socket.errorString()));
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return fail(QStringLiteral("The running instance did not acknowledge the hand-over."));
    }
    if (socket.readLine().trimmed() != "ok")
        return fail(QStringLiteral("The running instance refused the hand-over."));
    return true;
}
