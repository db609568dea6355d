#pragma once

#include <QUrl>

namespace ExternalLinks {

// Whether some installed application opens `url`: asks the desktop's default handler of the
// link's scheme (`xdg-mime query default x-scheme-handler/<scheme>`). The store-link buttons use
// it to choose between an application link and a web link.
//
// The caller expects an answer at once, so this runs the query and waits for it, at most
// kQueryTimeoutMs (the query normally takes a few tens of milliseconds); a query that does not
// finish in time, fails or names no handler gives false.
bool canOpen(const QUrl &url);

inline constexpr int kQueryTimeoutMs = 1000;

} // namespace ExternalLinks
