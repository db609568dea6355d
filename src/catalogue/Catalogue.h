#pragma once

#include "CatalogueMatch.h"
#include "Landmark.h"
#include "Signature.h"
#include "TrackRecord.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The embedded catalogue: an LMDB environment in a folder, holding the landmark index (hash to
// track number and time) and the track records. Readers never wait for a writer and see the last
// committed state; every change is one transaction, so a writer killed at any moment leaves the
// catalogue as it was before that change. Only one writer at a time: a second one waits a short
// while for the writer lock and then fails with code locked.
//
// A Catalogue object is shared by all threads of a process (open it once per process per folder);
// its reading calls are safe to make concurrently.
class Catalogue {
public:
    enum class Mode {
        read, // the catalogue must exist
        write, // created when missing; holds the writer lock while open
    };

    // MURVANE_CATALOGUE when set and not empty; else $XDG_DATA_HOME/murvane/catalogue; else
    // $HOME/.local/share/murvane/catalogue.
    static std::string defaultPath();

    // Throws AudioError in the "Catalogue" domain: missing, unreadable or locked.
    static std::shared_ptr<Catalogue> open(const std::string &folder, Mode mode,
        std::chrono::milliseconds lockWait = std::chrono::milliseconds(2000));

    ~Catalogue();
    Catalogue(const Catalogue &) = delete;
    Catalogue &operator=(const Catalogue &) = delete;

    const std::string &folder() const noexcept;
    // Where cover art of added files is saved.
    std::string artworkFolder() const;

    // --- reading (any mode, any thread) ---

    // The answer for a query signature: items best first, or nothing.
    CatalogueAnswer match(const Signature &signature) const;
    std::vector<TrackRecord> tracks() const;
    std::optional<TrackRecord> trackForPath(const std::string &path) const;
    CatalogueStats stats() const;

    // --- writing (write mode only) ---

    // Adds tracks with their landmarks in one transaction; a record whose path is already in the
    // catalogue replaces the old track. Returns the numbers given to the tracks, in order.
    std::vector<std::uint32_t> add(const std::vector<std::pair<TrackRecord, std::vector<Landmark>>> &tracks);
    // Removes the track read from this path; false when there is none.
    bool removePath(const std::string &path);

    struct State;

private:
    explicit Catalogue(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};
