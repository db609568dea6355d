/*
 * Turns a relative path into a cleaned absolute one, first by comparing text and then by comparing
 * the canonical path of the nearest existing entry.
 */
#include "FolderPath.h"

#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>

namespace FolderPath {

namespace {

bool existsWithoutFollowing(const QString &path)
{
    // lstat makes a dangling link count as existing, so the walk upwards stops at it instead of
    // passing it over.
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString withSlash(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

} // namespace

std::optional<QString> resolveInside(const QString &folder, const QString &relative)
{
    if (folder.isEmpty())
        return std::nullopt;
    const QString folderPath = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // With folder "/m", "/etc/x" becomes "/m/etc/x", while "../x" becomes "/x" and is refused. The
    // slash keeps "/m2" from passing as inside "/m".
    const QString candidate = QDir::cleanPath(withSlash(folderPath) + relative);
    if (!candidate.startsWith(withSlash(folderPath))
        || candidate.size() <= withSlash(folderPath).size())
        return std::nullopt;

    const QString realFolder = QFileInfo(folderPath).canonicalFilePath();
    if (realFolder.isEmpty())
        return std::nullopt;

    QString existing = candidate;
    while (!existsWithoutFollowing(existing)) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            return std::nullopt;
        existing = parent;
    }
    // A dangling link has no canonical path: refused, as its target cannot be checked.
    const QString realExisting = QFileInfo(existing).canonicalFilePath();
    if (realExisting.isEmpty())
        return std::nullopt;
    const bool inside = realExisting.startsWith(withSlash(realFolder));
    // An existing candidate must resolve strictly below the folder; a mere ancestor may be the
    // folder itself.
    if (existing == candidate ? !inside : !(inside || realExisting == realFolder))
        return std::nullopt;
    return candidate;
}

} // namespace FolderPath
