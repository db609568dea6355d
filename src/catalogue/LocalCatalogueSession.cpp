#include "LocalCatalogueSession.h"

#include <mutex>

LocalCatalogueSession::LocalCatalogueSession(std::shared_ptr<const Catalogue> catalogue)
    : m_catalogue(std::move(catalogue))
{
}

CatalogueAnswer LocalCatalogueSession::match(const Signature &signature) { return m_catalogue->match(signature); }

CatalogueSessionFactory makeLocalCatalogueSessions(std::string folder)
{
    struct Shared {
        std::mutex mutex;
        std::string folder;
        std::shared_ptr<const Catalogue> catalogue;
    };
    auto shared = std::make_shared<Shared>();
    shared->folder = folder.empty() ? Catalogue::defaultPath() : std::move(folder);
    return [shared]() -> std::unique_ptr<CatalogueSession> {
        std::shared_ptr<const Catalogue> catalogue;
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->catalogue)
                shared->catalogue = Catalogue::open(shared->folder, Catalogue::Mode::read);
            catalogue = shared->catalogue;
        }
        return std::make_unique<LocalCatalogueSession>(std::move(catalogue));
    };
}
