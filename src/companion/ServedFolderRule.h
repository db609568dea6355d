#pragma once

#include <optional>
#include <string>

// Which folders the web site may have the companion serve: a folder a person keeps music in. The
// site can list, fill and empty the served folder, so it must never be the root or the home folder
// (or one holding it), a hidden folder or one inside a hidden folder (~/.ssh, ~/.config/autostart),
// a system folder (/etc, /usr, /var, ...), or a folder of another user.
namespace ServedFolderRule {

// Why the folder at `canonical` (absolute, links resolved) may not be served, or nullopt when it
// may. `home` is the user's home folder, canonical too. Inside the home folder only hidden folders
// are refused; outside it, system folders too. Reads nothing from the disk.
std::optional<std::string> pathRefusal(const std::string &canonical, const std::string &home);

// The same for an open folder, by the path it has now, and refused too when it does not belong to
// the effective user.
std::optional<std::string> folderRefusal(int folder, const std::string &home);

// The user's home folder ($HOME, else the password database's entry) with its links resolved: the
// `home` of the rule wherever a folder is chosen (by the web site, in the program, at start).
std::string canonicalHome();

} // namespace ServedFolderRule
