#pragma once

#include "FolderProvider.h"

#include <QString>
#include <mutex>
#include <optional>
#include <string>

// The application's served music folder, remembered in the settings under
// "companionFolderBookmark". A desktop has no security-scoped bookmarks, so the value is the
// folder's plain absolute path. Created once; reads the saved folder at once. Safe to use from the
// server's connection threads and the GUI thread: `current` is guarded by one lock, held only for
// the copy or the assignment.
class BookmarkFolderProvider final : public FolderProvider {
public:
    static constexpr const char *kKey = "companionFolderBookmark";

    // `settingsFile` empty: the application's own settings (QSettings()).
    explicit BookmarkFolderProvider(QString settingsFile = {});

    std::optional<std::string> folderURL() const override;
    // Expands a leading "~" ("~" and "~/..." as the home folder, "~name" as that user's home),
    // makes the path absolute and clean, applies the sandbox rule when APP_SANDBOX_CONTAINER_ID is
    // set, then creates the folder. Throws FolderError with the reason.
    std::string prepareFolder(const std::string &path) override;
    void commitFolder(const std::string &folder) override { remember(folder); }

    // Serves `folder` from now on and saves it.
    void remember(const std::string &folder);
    // True when a saved value could not be used at start (no operation reads it).
    bool isStale() const;

    static std::string expandTilde(const std::string &path);
    static constexpr const char *kSandboxMessage
        = "Pick the folder in the Murvane app (a sandboxed build can only use a folder you chose there).";

private:
    void restore();
    void save(const std::string &folder);

    QString m_settingsFile;
    mutable std::mutex m_lock;
    std::optional<std::string> m_current;
    bool m_isStale = false;
};
