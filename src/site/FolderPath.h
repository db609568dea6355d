#pragma once

#include <QString>
#include <optional>

// Paths that the web site gives relative to the user's music folder. A path is used only when it
// names something strictly inside the folder, both as written (no ".." climbing out, not the
// folder itself) and after symbolic links are resolved: a link inside the folder that points
// elsewhere must not let the site reach files outside it.
namespace FolderPath {

// The cleaned absolute path of `relative` inside `folder`, or none when it is refused. The path
// need not exist: then its nearest existing ancestor must lie inside the folder (or be the folder).
std::optional<QString> resolveInside(const QString &folder, const QString &relative);

} // namespace FolderPath
