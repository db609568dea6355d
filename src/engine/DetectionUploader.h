#pragma once

#include "Attempt.h"

#include <QList>

// Hands the whole attempts list to the web site account after every save of the history; the
// uploader decides itself which attempts are new or changed. The matcher calls push() on the GUI
// thread, after the history file was written; push() must return at once and do its work
// asynchronously.
class DetectionUploader {
public:
    virtual ~DetectionUploader() = default;
    virtual void push(QList<Attempt> attempts) = 0;
};
