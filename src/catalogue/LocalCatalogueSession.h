#pragma once

#include "Catalogue.h"
#include "CatalogueSession.h"

#include <memory>
#include <string>

// A request to the embedded catalogue of this machine.
class LocalCatalogueSession : public CatalogueSession {
public:
    explicit LocalCatalogueSession(std::shared_ptr<const Catalogue> catalogue);
    CatalogueAnswer match(const Signature &signature) override;
    std::optional<std::size_t> trackCount() override;

private:
    std::shared_ptr<const Catalogue> m_catalogue;
};

// Sessions of the embedded catalogue in `folder` (Catalogue::defaultPath() when empty). The folder
// is opened on the first request and kept open; while it cannot be opened, every request throws
// the reason (missing, unreadable), and a later request tries again, so a catalogue built while the
// application runs is found; a catalogue made again in its place (kept aside and rebuilt) is
// opened anew. Safe to call from several threads.
CatalogueSessionFactory makeLocalCatalogueSessions(std::string folder = {});
