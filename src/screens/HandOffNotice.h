#pragma once

#include <QString>
#include <QUrl>

// The window's notice lines for what could not be handed to the desktop, or was refused from it:
// a link that nothing opened, a browser that did not start, a sign-in or Spotify link that the
// flow waiting in the browser did not start.
namespace HandOffNotice {

// A link the desktop did not open; the Spotify line for "spotify:" addresses, the web line else.
QString linkNotOpened(const QUrl &url);
// The browser of a sign-in or of the Spotify connection did not start.
QString browserNotOpened();
// A callback link of `host` ("auth" or "spotify") that the waiting flow refused.
QString callbackRefused(const QString &host);

} // namespace HandOffNotice
