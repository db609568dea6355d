/*
 * Keeps the served folder in memory and in the settings. Construction reads the saved path and
 * takes it over only if it is the absolute path of an existing folder. A change takes two steps:
 * prepareFolder checks and creates the folder and returns its clean path, leaving the current
 * folder alone; remember, also reached through commitFolder, then makes it current and saves it.
 */
#include "BookmarkFolderProvider.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <cstdlib>
#include <memory>
#include <pwd.h>
#include <sys/types.h>

namespace {
std::unique_ptr<QSettings> openSettings(const QString &file)
{
    if (file.isEmpty())
        return std::make_unique<QSettings>();
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

bool isSandboxed()
{
    return std::getenv("APP_SANDBOX_CONTAINER_ID") != nullptr;
}
} // namespace

BookmarkFolderProvider::BookmarkFolderProvider(QString settingsFile)
    : m_settingsFile(std::move(settingsFile))
{
    restore();
}

std::string BookmarkFolderProvider::expandTilde(const std::string &path)
{
    if (path.empty() || path[0] != '~')
        return path;
    // For "~name/Music" the slash is at 5, so `user` is "name" and `rest` is "/Music"; for "~"
    // alone both are empty.
    const std::size_t slash = path.find('/');
    const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash);
    if (user.empty())
        return QDir::homePath().toStdString() + rest;
    // "~name": that user's home, as the shell expands it; unknown users stay as written.
    if (const passwd *entry = getpwnam(user.c_str()); entry && entry->pw_dir)
        return std::string(entry->pw_dir) + rest;
    return path;
}

void BookmarkFolderProvider::restore()
{
    const QString saved = openSettings(m_settingsFile)->value(QString::fromLatin1(kKey)).toString();
    if (saved.isEmpty())
        return;
    // A value that is not an absolute path of a folder cannot be served; it stays saved.
    if (!QDir::isAbsolutePath(saved) || !QFileInfo(saved).isDir()) {
        m_isStale = true;
        return;
    }
    std::lock_guard guard(m_lock);
    m_current = saved.toStdString();
}

std::optional<std::string> BookmarkFolderProvider::folderURL() const
{
    std::lock_guard guard(m_lock);
    return m_current;
}

bool BookmarkFolderProvider::isStale() const
{
    std::lock_guard guard(m_lock);
    return m_isStale;
}

std::string BookmarkFolderProvider::prepareFolder(const std::string &path)
{
    const QString expanded = QString::fromStdString(expandTilde(path));
    // A relative path is taken from the working directory. cleanPath folds ".." parts, which the
    // prefix test below relies on.
    const QString standardized = QDir::cleanPath(QDir::current().absoluteFilePath(expanded));
    if (isSandboxed()) {
        const std::optional<std::string> chosen = folderURL();
        const QString base = chosen ? QString::fromStdString(*chosen) : QString();
        // The added slash keeps siblings out: with base "/a/Music", "/a/Music/new" passes and
        // "/a/Music2" does not. Without a current folder every path is refused.
        if (base.isEmpty() || !(standardized == base || standardized.startsWith(base + QLatin1Char('/'))))
            throw FolderError(kSandboxMessage);
    }
    // mkpath also creates missing parents and succeeds when the folder already exists.
    if (!QDir().mkpath(standardized))
        throw FolderError(QStringLiteral("Could not create the folder %1").arg(standardized).toStdString());
    return standardized.toStdString();
}

void BookmarkFolderProvider::remember(const std::string &folder)
{
    {
        // The lock ends with this block, so readers on other threads do not wait for the settings
        // to be written.
        std::lock_guard guard(m_lock);
        m_current = folder;
        m_isStale = false;
    }
    save(folder);
}

void BookmarkFolderProvider::save(const std::string &folder)
{
    auto settings = openSettings(m_settingsFile);
    settings->setValue(QString::fromLatin1(kKey), QString::fromStdString(folder));
    settings->sync();
}
