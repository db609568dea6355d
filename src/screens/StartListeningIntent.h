#pragma once

#include "UrlSchemeRegistration.h"

class AppNotifier;

// The desktop's "Identify what's playing" action: the desktop entry runs `murvane --listen`, and a
// start with that argument (the first one, or a later one whose arguments reach the running window)
// performs this action. It has no parameters and no result.
struct StartListeningIntent {
    // The action's name as the desktop shows it.
    static constexpr const char *kTitle = UrlSchemeRegistration::kListenActionName;

    // Sets the pending listen request, then posts the listen-request notice through `notifier`
    // (when there is one yet).
    void perform(AppNotifier *notifier) const;
};
