#pragma once

#include "CatalogueMatch.h"
#include "Landmark.h"
#include "Signature.h"
#include "TrackRecord.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The embedded catalogue: a folder holding an LMDB environment (the track records and a manifest)
// and the landmark index (hash to track number and time) in immutable packed files the manifest
// names. Readers never wait for a writer and see the last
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

    // Throws AudioError in the "Catalogue" domain: missing, unreadable (also: the folder holds a
    // store that is no catalogue), locked, damaged (found by a check that runs before a writer is
    // opened; a store that lacks some of its tables is damaged, never taken for a new one) or
    // outdated.
    static std::shared_ptr<Catalogue> open(const std::string &folder, Mode mode,
        std::chrono::milliseconds lockWait = std::chrono::milliseconds(2000));

    // Reads every record of the store in a child process, so that a damaged store cannot take
    // this one down, and with `indexFiles` checks the index files' checksums too. Nothing when the
    // store is sound, else what is wrong with it. Without `indexFiles`, a store whose file is as
    // the last writer left it is not read again. Throws unreadable when a file of the store cannot
    // be read for another reason than damage (access).
    static std::optional<std::string> verify(const std::string &folder, bool indexFiles);

    // Moves the catalogue folder aside, beside itself (its name, ".old-" and the time, with a
    // number when that is taken), holding its writer lock so that no writer is half-way through
    // it; the folder it is kept in. A damaged or outdated catalogue is kept so, never written
    // over. Throws locked while a writer has it, writeFailed when it cannot be moved.
    static std::string keepAside(const std::string &folder);

    // The paths of the files a store (of any version, also a damaged one) was made from, as far as
    // they can be read, read in a child process; when its tables cannot be read through, also
    // those of the whole track records found in its file's bytes.
    static std::vector<std::string> storedPaths(const std::string &folder);

    ~Catalogue();
    Catalogue(const Catalogue &) = delete;
    Catalogue &operator=(const Catalogue &) = delete;

    const std::string &folder() const noexcept;
    // Where cover art of added files is saved.
    std::string artworkFolder() const;

    // --- reading (any mode, any thread) ---

    // The answer for a query signature: items best first, or nothing.
    CatalogueAnswer match(const Signature &signature) const;
    // The same, adding to `trace` what the match read.
    struct MatchTrace {
        std::size_t probes = 0; // keys looked up
        std::size_t hits = 0; // postings read
        std::size_t pagesTouched = 0; // 4 KiB pages of the index files those postings are on
        bool scaled = false; // the scaled hypotheses were asked (the plain ones found nothing)
    };
    CatalogueAnswer match(const Signature &signature, MatchTrace *trace) const;
    std::vector<TrackRecord> tracks() const;
    // How many tracks it holds, without reading them.
    std::size_t trackCount() const;
    std::optional<TrackRecord> trackForPath(const std::string &path) const;
    CatalogueStats stats() const;

    // --- writing (write mode only) ---

    // Adds tracks with their landmarks in one transaction; a record whose path is already in the
    // catalogue replaces the old track. Returns the numbers given to the tracks, in order.
    std::vector<std::uint32_t> add(const std::vector<std::pair<TrackRecord, std::vector<Landmark>>> &tracks);
    // Removes the track read from this path; false when there is none. Its postings stay in the
    // index (no longer answered) until compact().
    bool removePath(const std::string &path);
    // Merges the index into one file without the postings of removed tracks: after a run of
    // additions or removals, so that the store takes no more room than it needs.
    void compact();

    struct State;

private:
    explicit Catalogue(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};
