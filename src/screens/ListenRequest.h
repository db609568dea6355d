#pragma once

#include <QUrl>

class AppNotifier;

// How a request to start listening reaches the window: `murvane --listen` (the desktop entry's
// "listen" action) sets the pending flag and posts the listen-request notice. The flag carries a
// request across a cold start, when the notice is posted before a window exists; the window acts
// on the notice and when it is first shown, and only while the flag is set, so several requests
// before it reacts collapse into one.
namespace ListenRequest {

bool pending();
void setPending(bool value);
// Sets the flag, then posts the notice through `notifier` (when there is one yet).
void perform(AppNotifier *notifier);
// Clears the flag and answers whether it was set.
bool take();

} // namespace ListenRequest

namespace ListenLink {
// "murvane://listen".
QUrl url();
} // namespace ListenLink
