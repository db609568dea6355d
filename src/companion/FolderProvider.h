#pragma once

#include "CompanionStore.h"

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

// The source of the one served music folder. Paths are absolute file-system paths.
class FolderProvider {
public:
    virtual ~FolderProvider() = default;
    // The folder now served, or nullopt when none is configured.
    virtual std::optional<std::string> folderURL() const = 0;
    // The folder that would be served for a path the web site sent, created when missing. Throws
    // FolderError when the path cannot be used; its message is what the web site is told.
    virtual std::string prepareFolder(const std::string &path) = 0;
    virtual void commitFolder(const std::string &folder) = 0;
    // The absolute, normalised path prepareFolder would use for `path`, found without touching the
    // disk: "~" is the home folder, a relative path is taken from the working folder.
    virtual std::string absoluteFolder(const std::string &path) const;

    // The user's home folder ($HOME, else the password database's entry).
    static std::string homeFolder();
};

struct FolderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A folder kept as a path and remembered in a store.
class PathFolderProvider final : public FolderProvider {
public:
    PathFolderProvider(std::optional<std::string> initial, std::shared_ptr<CompanionStore> store);

    std::optional<std::string> folderURL() const override;
    std::string prepareFolder(const std::string &path) override;
    void commitFolder(const std::string &folder) override;

    // "~" and "~/..." become the home folder; anything else stays as it is.
    static std::string expandTilde(const std::string &path);

private:
    mutable std::mutex m_lock;
    std::optional<std::string> m_current;
    std::shared_ptr<CompanionStore> m_store;
};
