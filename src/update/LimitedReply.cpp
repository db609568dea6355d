#include "LimitedReply.h"

#include <QNetworkReply>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Writes the whole chunk; the error number of a failed write, else 0.
int writeAll(int fd, const QByteArray &chunk)
{
    qsizetype written = 0;
    while (written < chunk.size()) {
        const ssize_t step = ::write(fd, chunk.constData() + written, size_t(chunk.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return step < 0 ? errno : EIO;
        written += step;
    }
    return 0;
}

} // namespace

LimitedReply::LimitedReply(QNetworkReply *reply, qint64 maxBytes, int fd)
    : m_reply(reply)
    , m_maxBytes(maxBytes)
    , m_fd(fd)
{
    m_writer.setMaxThreadCount(1); // one thread: the chunks reach the file in order
    // What the reply may hold unread: beyond it the network layer stops reading the socket.
    m_reply->setReadBufferSize(kChunkBytes * 4);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &LimitedReply::headersArrived);
    connect(m_reply, &QNetworkReply::readyRead, this, &LimitedReply::pump);
    connect(m_reply, &QNetworkReply::finished, this, [this] {
        m_finished = true;
        pump();
        endIfDone();
    });
    if (m_reply->isFinished()) {
        m_finished = true;
        pump();
        endIfDone();
    }
}

LimitedReply::~LimitedReply()
{
    // A write still running holds the descriptor: it ends before the caller may close it.
    m_writer.waitForDone();
}

void LimitedReply::headersArrived()
{
    if (m_stopped)
        return;
    // Only the final answer's length counts; a redirect's own headers say nothing of the body.
    if (m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_maxBytes)
        refuse(UpdateError::tooLarge());
}

void LimitedReply::pump()
{
    while (!m_stopped && m_pending < kPendingBytes) {
        const qint64 available = m_reply->bytesAvailable();
        if (available <= 0)
            break;
        if (m_received + available > m_maxBytes) {
            refuse(UpdateError::tooLarge());
            return;
        }
        const QByteArray chunk = m_reply->read(std::min(available, kChunkBytes));
        if (chunk.isEmpty())
            break;
        m_received += chunk.size();
        if (m_fd < 0) {
            m_body.append(chunk);
            continue;
        }
        m_pending += chunk.size();
        const int fd = m_fd;
        m_writer.start([this, fd, chunk] {
            const int error = writeAll(fd, chunk);
            QMetaObject::invokeMethod(
                this, [this, size = chunk.size(), error] { chunkWritten(size, error); }, Qt::QueuedConnection);
        });
    }
}

void LimitedReply::refuse(const UpdateError &error)
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_refusal = error;
    // Nothing more is read; the owner deletes the reply once this ends, which closes the
    // connection. (Aborting it from inside its own signals upsets the network layer.)
    m_finished = true;
    endIfDone();
}

void LimitedReply::chunkWritten(qint64 size, int error)
{
    m_pending -= size;
    if (error != 0 && m_writeError == 0) {
        m_writeError = error;
        m_stopped = true;
        m_finished = true;
    }
    pump();
    endIfDone();
}

void LimitedReply::endIfDone()
{
    if (m_ended || !m_finished || m_pending > 0)
        return;
    if (!m_stopped && m_reply->bytesAvailable() > 0)
        return; // read on by the writes still to come
    m_ended = true;
    // Queued: the coroutine waiting for the end resumes from the event loop, never from inside
    // the reply's own signal handling that got here.
    QMetaObject::invokeMethod(this, &LimitedReply::ended, Qt::QueuedConnection);
}

void LimitedReply::stopAndWait()
{
    m_stopped = true;
    m_writer.waitForDone();
}

QByteArray LimitedReply::result()
{
    if (m_refusal)
        throw *m_refusal;
    if (m_writeError != 0)
        throw UpdateSystemError(QStringLiteral("Could not write the update's files: ")
                                + QString::fromLocal8Bit(std::strerror(m_writeError)));
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        if (status.toInt() == 200)
            return std::move(m_body);
        throw UpdateError::badNote(QStringLiteral("the update server did not answer"));
    }
    if (m_reply->error() != QNetworkReply::NoError)
        throw UpdateRequestError(m_reply->error(), m_reply->errorString());
    throw UpdateError::badNote(QStringLiteral("the update server did not answer"));
}
