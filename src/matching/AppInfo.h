#pragma once

#include <QString>

namespace AppInfo {

// The version text shown in the window title and the profile screens: the project version the
// build was configured with, or the empty text when the build carries none.
QString version();

} // namespace AppInfo
