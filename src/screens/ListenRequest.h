#pragma once

#include <QUrl>

// How a request to start listening reaches the window: `StartListeningIntent` (the desktop entry's
// "listen" action, `murvane --listen`) sets the pending flag and posts the listen-request notice.
// The flag carries a request across a cold start, when the notice is posted before a window
// exists; the window acts on the notice and when it is first shown, and only while the flag is
// set, so several requests before it reacts collapse into one.
namespace ListenRequest {

bool pending();
void setPending(bool value);
// Clears the flag and answers whether it was set.
bool take();

} // namespace ListenRequest

namespace ListenLink {
// "murvane://listen".
QUrl url();
} // namespace ListenLink
