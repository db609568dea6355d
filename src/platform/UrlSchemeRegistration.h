#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Registers the application with the desktop as the handler of "murvane://" links: a user-level
// desktop entry for x-scheme-handler/murvane whose command is this executable followed by the link
// (%u), made the default handler through xdg-mime, with the "listen" action (`murvane --listen`),
// the application's icon and the audio and video types it opens (offered, not made their default).
// A link opened anywhere (the browser at the end of sign-in) then starts `murvane <link>`, which
// hands the link to the running instance.
namespace UrlSchemeRegistration {

inline constexpr const char *kScheme = "murvane";
// The entry's name without ".desktop": the name the window gives itself
// (QGuiApplication::setDesktopFileName), by which docks and task managers find the entry, and so
// the window's name and icon.
inline constexpr const char *kDesktopId = "murvane";
inline constexpr const char *kDesktopFileName = "murvane.desktop";
// The entry's name in earlier versions; an installed one is removed, so that the desktop lists
// the application once.
inline constexpr const char *kFormerDesktopFileName = "murvane-url-handler.desktop";
inline constexpr const char *kIconName = "murvane";
inline constexpr const char *kListenActionName = "Identify what's playing";

// The entry's text for the given executable (an absolute path, quoted as desktop entries require).
QString desktopEntry(const QString &executable);

// The media types the entry declares.
QStringList mediaTypes();

// The folder of user-level desktop entries ($XDG_DATA_HOME/applications).
QString applicationsFolder();
// Where the icon goes in the user's icon theme folder
// ($XDG_DATA_HOME/icons/hicolor/scalable/apps/murvane.svg).
QString iconPath();

// Writes the icon and the entry when missing or different, removes an entry of an earlier version,
// makes the entry the scheme's default handler and refreshes the folder's media-type cache.
// Touches files and starts xdg-mime: call it off the GUI thread. Returns false with a reason when
// the entry could not be written or registered.
// `icon` is the application icon's SVG text.
bool install(const QString &executable, const QByteArray &icon, QString *error = nullptr);

} // namespace UrlSchemeRegistration
