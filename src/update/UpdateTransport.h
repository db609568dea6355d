#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

// Fetches one update source. The coroutine runs on the caller's thread (the GUI thread) and
// throws UpdateError::badNote for an answer other than HTTP 200, UpdateRequestError when no
// answer came.
class UpdateTransport
{
public:
    virtual ~UpdateTransport() = default;
    virtual QCoro::Task<QByteArray> fetch(QUrl url) = 0;
};
