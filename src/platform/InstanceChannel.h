#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// The per-user single-instance channel. The first process of a user claims it and listens on a
// local socket in the runtime folder (owner-only); a later process, such as the one the desktop
// starts for a "murvane://..." link, hands its arguments to the running one and exits.
//
// Who owns the channel is decided by an exclusive lock on a file beside the socket, which the
// kernel releases when the owner dies, so a crashed instance never blocks the next start.
// Connections are accepted only from processes of the same user (checked on the socket itself).
class InstanceChannel : public QObject
{
    Q_OBJECT

public:
    // `name` names the socket and lock files; `directory` defaults to the user's runtime folder
    // ($XDG_RUNTIME_DIR).
    explicit InstanceChannel(QString name = QStringLiteral("murvane"), QString directory = {},
                             QObject *parent = nullptr);
    ~InstanceChannel() override;

    // Tries to become the running instance. True: this process owns the channel and listens.
    // False: another process owns it (or the channel cannot be set up; see errorString()).
    bool claim();
    bool isOwner() const { return m_server != nullptr; }
    QString errorString() const { return m_error; }

    QString socketPath() const;
    QString lockPath() const;

    // Sends `arguments` to the running instance and waits for its acknowledgement, at most
    // `timeoutMs` in all. Blocks: meant for the short-lived second process.
    static bool handOver(const QString &name, const QString &directory, const QStringList &arguments,
                         int timeoutMs = 5000, QString *error = nullptr);

    // Bound of one message, so that a stray writer cannot make the instance buffer without end.
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;
    // How long a connection may stay open without completing its message.
    static constexpr int kIdleLimitMs = 10000;

Q_SIGNALS:
    // The arguments a later process handed over (possibly none: "show yourself").
    void argumentsReceived(const QStringList &arguments);

private:
    void acceptConnections();
    void readMessage(QLocalSocket *socket);

    QString m_name;
    QString m_directory;
    QString m_error;
    int m_lockFd = -1;
    QLocalServer *m_server = nullptr;
};
