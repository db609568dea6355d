#pragma once

#include "UpdateNote.h"
#include "UpdateTransport.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// The installer of the direct build. install() returns once the swap is set up and the
// application was asked to quit; it throws UpdateError (or the system's error) otherwise.
class AppInstalling
{
public:
    virtual ~AppInstalling() = default;
    virtual QCoro::Task<> install(UpdateNote note, UpdateTransport &transport) = 0;
    // Calls off a swap that install() set up (the application did not quit after all): stops the
    // waiting swap and removes what it staged.
    virtual void cancelPendingSwap() = 0;
    // The problem line for an update that the last run tried and could not put in place, read
    // once (and forgotten); nothing when there is none. Runs off the GUI thread.
    virtual std::optional<QString> takeFailedOutcome() = 0;
};
