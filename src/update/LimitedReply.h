#pragma once

#include "UpdateError.h"

#include <QByteArray>
#include <QObject>
#include <QThreadPool>

#include <optional>

class QNetworkReply;

// Reads one network reply with a limit on its length. The reply is refused as soon as its
// declared length or the bytes that came pass the limit, and nothing more of it is read (the
// owner deletes the reply then, which closes the connection). The body goes to memory or, given
// a file descriptor, into that file: the chunks are written in order on a writer thread of the
// reply's own, and the reply is read only while little waits for the disk, so neither the GUI
// thread nor memory carries the body.
class LimitedReply : public QObject
{
    Q_OBJECT
public:
    // `reply` is not owned and must outlive this object; `fd` is never closed here.
    LimitedReply(QNetworkReply *reply, qint64 maxBytes, int fd = -1);
    ~LimitedReply() override;

    // The reply is over (finished or refused) and nothing waits to be written any more.
    bool isEnded() const { return m_ended; }
    // Once ended: the body in memory (empty when it went to the file). Throws the refusal,
    // UpdateError::badNote for a status other than 200, UpdateRequestError when no answer came,
    // UpdateSystemError when the file could not be written.
    QByteArray result();
    qint64 received() const { return m_received; }
    // Stops reading and waits for the writes already started (an owner that goes before the end;
    // the descriptor may be closed afterwards).
    void stopAndWait();

    // How much of the body is read at once, and how much may wait for the disk.
    static constexpr qint64 kChunkBytes = 256 * 1024;
    static constexpr qint64 kPendingBytes = 4 * 1024 * 1024;

signals:
    void ended();

private:
    void headersArrived();
    void pump();
    void refuse(const UpdateError &error);
    void chunkWritten(qint64 size, int error);
    void endIfDone();

    QNetworkReply *m_reply;
    qint64 m_maxBytes;
    int m_fd;
    QByteArray m_body;
    qint64 m_received = 0;
    qint64 m_pending = 0;
    int m_writeError = 0;
    bool m_finished = false;
    bool m_stopped = false;
    bool m_ended = false;
    std::optional<UpdateError> m_refusal;
    QThreadPool m_writer;
};
