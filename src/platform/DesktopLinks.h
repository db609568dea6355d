#pragma once

#include <QString>
#include <QUrl>

// Opening links in the user's desktop applications. Programs are started with an argument list,
// never through a shell.
namespace DesktopLinks {

// Opens `url` with the desktop's handler (xdg-open); returns whether the opener started. Does not
// wait for it. Refuses URLs that are not valid or have no scheme.
bool open(const QUrl &url);

// Whether the desktop has a default handler for links of `scheme` (xdg-mime query default). Blocks
// for a moment: call it off the GUI thread. A scheme with characters outside RFC 3986's set gives
// false without asking.
bool canOpen(const QString &scheme);

} // namespace DesktopLinks
