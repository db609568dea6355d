#pragma once

#include "Catalogue.h"
#include "PostingSegment.h"
#include "SegmentManifest.h"

#include <lmdb.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The open store behind a Catalogue: the LMDB environment with its three tables, the mapped index
// files, and the writer lock. Its calls work inside a transaction the caller holds.
struct Catalogue::State {
    std::string folder;
    Mode mode = Mode::read;
    MDB_env *env = nullptr;
    MDB_dbi meta = 0, tracks = 0, paths = 0;
    int lockFile = -1;
    std::mutex segmentsMutex;
    // Index files mapped (each checked against its checksum when mapped), and those found
    // damaged, as they were then.
    std::map<std::uint32_t, std::shared_ptr<const PostingSegment::Mapped>> mapped;
    std::map<std::uint32_t, PostingSegment::Mapped::Identity> damagedFiles;

    // Set once a writer is fully open: only then does closing it record the store as checked.
    bool openedForWriting = false;

    State() = default;
    ~State();
    State(const State &) = delete;
    State &operator=(const State &) = delete;

    std::string pathOf(std::uint32_t id) const;

    std::optional<TrackRecord> record(MDB_txn *txn, std::uint32_t number) const;
    std::optional<std::uint32_t> numberForPath(MDB_txn *txn, const std::string &path) const;
    std::uint32_t metaNumber(MDB_txn *txn, const char *name, std::uint32_t fallback) const;
    void putMeta(MDB_txn *txn, const char *name, std::uint32_t v);
    void putChecked(MDB_txn *txn, MDB_dbi dbi, MDB_val &key, MDB_val &value);

    std::vector<SegmentManifest::Entry> manifest(MDB_txn *txn) const;
    void putManifest(MDB_txn *txn, const std::vector<SegmentManifest::Entry> &entries);

    // The mapped index files of a manifest; throws std::system_error with ENOENT when one of them
    // was merged away since the manifest was read, and damaged when one does not have the
    // checksum the manifest gives it (checked when mapped, and again when the file changed).
    std::vector<std::shared_ptr<const PostingSegment::Mapped>> segments(const std::vector<SegmentManifest::Entry> &entries);
    // Writes the postings as a new index file, complete on disk before the manifest names it.
    SegmentManifest::Entry writeSegment(MDB_txn *txn, std::vector<PostingSegment::Posting> postings);
    // Merges the index files [first, last) of the manifest into one, leaving out the postings of
    // removed tracks and the keys common to very many tracks, in one transaction.
    void merge(std::size_t first, std::size_t last);

    void removeNumber(MDB_txn *txn, std::uint32_t number);
    // Index files in the folder that no manifest names: left by a writer killed between writing
    // a file and committing it.
    void removeStrayFiles(MDB_txn *txn);

private:
    void finishSegment(const std::string &partial, const std::string &path);
    std::vector<bool> liveTracks(MDB_txn *txn, std::size_t &count) const;
};
