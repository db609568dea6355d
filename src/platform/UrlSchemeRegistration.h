#pragma once

#include <QString>

// Registers the application with the desktop as the handler of "murvane://" links: a user-level
// desktop entry for x-scheme-handler/murvane whose command is this executable followed by the link
// (%u), made the default handler through xdg-mime, with the "listen" action (`murvane --listen`).
// A link opened anywhere (the browser at the end of sign-in) then starts `murvane <link>`, which
// hands the link to the running instance.
namespace UrlSchemeRegistration {

inline constexpr const char *kScheme = "murvane";
inline constexpr const char *kDesktopFileName = "murvane-url-handler.desktop";

// The entry's text for the given executable (an absolute path, quoted as desktop entries require).
QString desktopEntry(const QString &executable);

// The folder of user-level desktop entries ($XDG_DATA_HOME/applications).
QString applicationsFolder();

// Writes the entry when it is missing or different and makes it the scheme's default handler.
// Touches files and starts xdg-mime: call it off the GUI thread. Returns false with a reason when
// the entry could not be written or registered.
bool install(const QString &executable, QString *error = nullptr);

} // namespace UrlSchemeRegistration
