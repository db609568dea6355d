#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

// Fetches one update source. The coroutines run on the caller's thread (the GUI thread) and
// throw UpdateError::badNote for an answer other than HTTP 200, UpdateError::tooLarge() for an
// answer longer than the caller allows, and UpdateRequestError when no answer came.
class UpdateTransport
{
public:
    virtual ~UpdateTransport() = default;
    // The whole body, at most `maxBytes` long. A longer answer is refused as soon as it is known
    // (its declared length, or the bytes that came), and the rest is not read.
    virtual QCoro::Task<QByteArray> fetch(QUrl url, qint64 maxBytes) = 0;
    // Streams the body into `fd` (a file open for writing, at its start), at most `maxBytes`;
    // only a bounded part of it is ever held in memory. The descriptor is not written to once the
    // coroutine has returned or thrown, and is never closed here. Returns the number of bytes
    // written.
    virtual QCoro::Task<qint64> download(QUrl url, int fd, qint64 maxBytes) = 0;
};
