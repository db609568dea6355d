#pragma once

#include <QString>

// The window title every tab screen sets: the product name and the running version. The screen's
// own name does not enter it.
namespace ScreenTitle {

// "Murvane " + version, or "Murvane" alone when the version is empty.
QString text(const QString &version);

} // namespace ScreenTitle
