#pragma once

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

// Opening links in the user's desktop applications. Programs are started with an argument list,
// never through a shell.
namespace DesktopLinks {

// Opens `url` with the desktop's handler (xdg-open); returns whether the opener started. Does not
// wait for it. Refuses URLs that are not valid or have no scheme.
bool open(const QUrl &url);

// How long a hand-off is watched for a failure. xdg-open ends at once when nothing opens a link;
// a handler it starts itself may stay in the foreground for as long as it runs.
inline constexpr std::chrono::milliseconds kHandOffWindow = std::chrono::seconds(20);

// Hands `url` to the desktop's handler (xdg-open) and tells `done`, once and on the calling
// thread's event loop, whether it was taken: false when the URL is not valid, the opener could
// not start, or it ended with a failure within `window` (no application for the link, no
// browser); true when it ended well, or still runs when `window` is over. The opener is never
// stopped, and its output goes nowhere, so it outlives this program unharmed.
void handOff(const QUrl &url, std::function<void(bool opened)> done,
    std::chrono::milliseconds window = kHandOffWindow);

// Whether the desktop has a default handler for links of `scheme` (xdg-mime query default). Blocks
// for a moment: call it off the GUI thread. A scheme with characters outside RFC 3986's set gives
// false without asking.
bool canOpen(const QString &scheme);

} // namespace DesktopLinks
