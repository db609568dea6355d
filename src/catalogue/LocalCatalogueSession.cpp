#include "LocalCatalogueSession.h"

#include "StoreLayout.h"

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

namespace {

// Which file the store's data.mdb is: a catalogue made again (kept aside and rebuilt) is another.
std::optional<std::pair<dev_t, ino_t>> storeIdentity(const std::string &folder)
{
    struct stat st {};
    if (::stat((std::filesystem::path(folder) / StoreLayout::kDataFile).c_str(), &st) != 0)
        return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

} // namespace

LocalCatalogueSession::LocalCatalogueSession(std::shared_ptr<const Catalogue> catalogue)
    : m_catalogue(std::move(catalogue))
{
}

CatalogueAnswer LocalCatalogueSession::match(const Signature &signature) { return m_catalogue->match(signature); }

std::optional<std::size_t> LocalCatalogueSession::trackCount() { return m_catalogue->trackCount(); }

CatalogueSessionFactory makeLocalCatalogueSessions(std::string folder)
{
    struct Shared {
        std::mutex mutex;
        std::string folder;
        std::shared_ptr<const Catalogue> catalogue;
        std::optional<std::pair<dev_t, ino_t>> identity;
    };
    auto shared = std::make_shared<Shared>();
    shared->folder = folder.empty() ? Catalogue::defaultPath() : std::move(folder);
    return [shared]() -> std::unique_ptr<CatalogueSession> {
        std::shared_ptr<const Catalogue> catalogue;
        {
            std::lock_guard lock(shared->mutex);
            const auto identity = storeIdentity(shared->folder);
            // A store replaced under the same folder (a damaged one rebuilt) is opened anew;
            // while none is there (the moment of the replacement) the open one still answers.
            if (shared->catalogue && identity && identity != shared->identity)
                shared->catalogue.reset();
            if (!shared->catalogue) {
                shared->catalogue = Catalogue::open(shared->folder, Catalogue::Mode::read);
                shared->identity = identity;
            }
            catalogue = shared->catalogue;
        }
        return std::make_unique<LocalCatalogueSession>(std::move(catalogue));
    };
}
