/*
 * Keeps two halves of a store in step: track and path records in LMDB tables, and postings in
 * index files that a manifest in the meta table names. Queries go from the manifest through
 * segments() to mapped files, held in a cache behind a mutex. A new file is put in place first and
 * counts only once the transaction that names it commits. Removing a track drops its records and
 * marks the index stale; merge() later rewrites files without the dead postings.
 */
#include "CatalogueState.h"

#include "CatalogueError.h"
#include "CheckedStamp.h"
#include "Landmarks.h"
#include "Lmdb.h"
#include "StoreErrorText.h"
#include "TrackRecordCodec.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;
using CatalogueError::Code;

namespace {

// A key held by more tracks than this share of the catalogue (and than the floor) says little
// about which track is playing and costs every query that asks it: merges leave it out.
constexpr double kCommonKeyShare = 0.02;
// The larger limit applies: 5,000 live tracks give a share of 100, so the floor of 200 holds,
// while 50,000 give 1,000.
constexpr std::size_t kCommonKeyFloor = 200;

} // namespace

// The environment is closed before the stamp is recorded, so the stamp describes the file as this
// writer finally left it. The lock descriptor goes last, keeping other writers out until then.
Catalogue::State::~State()
{
    if (env)
        mdb_env_close(env);
    if (openedForWriting)
        CheckedStamp::record(folder);
    if (lockFile >= 0)
        ::close(lockFile);
}

std::string Catalogue::State::pathOf(std::uint32_t id) const { return (fs::path(folder) / SegmentManifest::fileName(id)).string(); }

std::optional<TrackRecord> Catalogue::State::record(MDB_txn *txn, std::uint32_t number) const
{
    MDB_val key = Lmdb::value(&number, sizeof number);
    MDB_val value;
    const int rc = mdb_get(txn, tracks, &key, &value);
    if (rc == MDB_NOTFOUND)
        return std::nullopt;
    Lmdb::check(rc, Code::unreadable);
    return TrackRecordCodec::decode(number, value.mv_data, value.mv_size);
}

std::optional<std::uint32_t> Catalogue::State::numberForPath(MDB_txn *txn, const std::string &path) const
{
    MDB_val key = Lmdb::value(path.data(), path.size());
    MDB_val value;
    const int rc = mdb_get(txn, paths, &key, &value);
    if (rc == MDB_NOTFOUND)
        return std::nullopt;
    Lmdb::check(rc, Code::unreadable);
    if (value.mv_size != 4)
        throw CatalogueError::make(Code::damaged, "path entry");
    std::uint32_t number;
    std::memcpy(&number, value.mv_data, 4);
    return number;
}

// A name not stored yet yields the fallback, so the first segment id comes out as 1 and an unset
// stale flag as 0.
std::uint32_t Catalogue::State::metaNumber(MDB_txn *txn, const char *name, std::uint32_t fallback) const
{
    MDB_val key = Lmdb::value(name, std::strlen(name));
    MDB_val value;
    const int rc = mdb_get(txn, meta, &key, &value);
    if (rc == MDB_NOTFOUND)
        return fallback;
    Lmdb::check(rc, Code::unreadable);
    if (value.mv_size != 4)
        throw CatalogueError::make(Code::damaged, "catalogue header");
    std::uint32_t v;
    std::memcpy(&v, value.mv_data, 4);
    return v;
}

void Catalogue::State::putMeta(MDB_txn *txn, const char *name, std::uint32_t v)
{
    MDB_val key = Lmdb::value(name, std::strlen(name));
    MDB_val value = Lmdb::value(&v, 4);
    putChecked(txn, meta, key, value);
}

void Catalogue::State::putChecked(MDB_txn *txn, MDB_dbi dbi, MDB_val &key, MDB_val &value)
{
    const int rc = mdb_put(txn, dbi, &key, &value, 0);
    if (rc != 0)
        throw CatalogueError::make(Code::writeFailed, StoreErrorText::ofWriteFailure(folder, rc));
}

std::vector<SegmentManifest::Entry> Catalogue::State::manifest(MDB_txn *txn) const
{
    MDB_val key = Lmdb::value("segments", 8);
    MDB_val value;
    const int rc = mdb_get(txn, meta, &key, &value);
    if (rc == MDB_NOTFOUND)
        return {};
    Lmdb::check(rc, Code::unreadable);
    return SegmentManifest::decode(value.mv_data, value.mv_size);
}

void Catalogue::State::putManifest(MDB_txn *txn, const std::vector<SegmentManifest::Entry> &entries)
{
    const std::string bytes = SegmentManifest::encode(entries);
    MDB_val key = Lmdb::value("segments", 8);
    MDB_val value = Lmdb::value(bytes.data(), bytes.size());
    putChecked(txn, meta, key, value);
}

// Returns the mappings in manifest order, which merge() relies on to pick its inputs by position.
// The lock is held while files are opened too, so two queries do not check the same new file side
// by side.
std::vector<std::shared_ptr<const PostingSegment::Mapped>> Catalogue::State::segments(
    const std::vector<SegmentManifest::Entry> &entries)
{
    std::lock_guard lock(segmentsMutex);
    std::vector<std::shared_ptr<const PostingSegment::Mapped>> out;
    // Collected apart and swapped in at the end, so an exception half-way leaves the former cache
    // as it was.
    std::map<std::uint32_t, std::shared_ptr<const PostingSegment::Mapped>> kept;
    for (const SegmentManifest::Entry &e : entries) {
        const std::string path = pathOf(e.id);
        auto found = mapped.find(e.id);
        std::shared_ptr<const PostingSegment::Mapped> m;
        // A file checked once is checked again only when it changed since (written to in place, or
        // another file put in its place): one stat a query, not a read of the whole file. A file
        // gone meanwhile (merged away) is still answered from its mapping.
        const std::optional<PostingSegment::Mapped::Identity> now = PostingSegment::Mapped::identityOf(path);
        // The id alone is not enough: an aborted transaction gives its segment id back, so a later
        // file can carry the same name with other content.
        if (found != mapped.end() && (!now || *now == found->second->identity())) {
            m = found->second;
        } else {
            // A file found damaged is named again without reading it again while it is unchanged.
            if (const auto bad = damagedFiles.find(e.id); bad != damagedFiles.end() && now && bad->second == *now)
                throw CatalogueError::make(Code::damaged, path + ": index file whose checksum does not match");
            try {
                m = PostingSegment::Mapped::open(path, Landmarks::kHashBits, e.bytes, e.checksum);
            } catch (const std::system_error &) {
                // System errors are not remembered as damage, so the next query tries again. This
                // handler must come first, since std::system_error is also a std::exception.
                throw;
            } catch (const std::exception &error) {
                if (now)
                    damagedFiles[e.id] = *now;
                throw CatalogueError::make(Code::damaged, error.what());
            }
        }
        kept[e.id] = m;
        out.push_back(std::move(m));
    }
    // Files merged away are unmapped once no query holds them.
    mapped = std::move(kept);
    return out;
}

// Returns the entry without listing it: the file takes effect only when putManifest() stores the
// entry and the transaction commits. Otherwise it stays unnamed until removeStrayFiles() deletes
// it or a file with the same id replaces it.
SegmentManifest::Entry Catalogue::State::writeSegment(MDB_txn *txn, std::vector<PostingSegment::Posting> postings)
{
    const std::uint32_t id = metaNumber(txn, "nextSegment", 1);
    putMeta(txn, "nextSegment", id + 1);
    const std::string path = pathOf(id);
    const std::string partial = path + ".partial";
    PostingSegment::Summary summary;
    try {
        summary = PostingSegment::write(partial, Landmarks::kHashBits, std::move(postings));
    } catch (const std::system_error &error) {
        throw CatalogueError::make(Code::writeFailed, StoreErrorText::ofSystem(error.code().value()));
    }
    finishSegment(partial, path);
    return SegmentManifest::Entry { id, summary.checksum, summary.bytes, summary.postings };
}

// The rename puts the complete file under its final name in one step. The folder is synced before
// the caller commits, as a power cut could otherwise leave a committed manifest naming a file
// whose name never reached the disk.
void Catalogue::State::finishSegment(const std::string &partial, const std::string &path)
{
    if (::rename(partial.c_str(), path.c_str()) != 0) {
        // Saved first, because unlink() may overwrite errno.
        const int error = errno;
        ::unlink(partial.c_str());
        throw CatalogueError::make(Code::writeFailed, StoreErrorText::ofSystem(error));
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Builds a table indexed by track number. With "next" at 4 it has five slots, 0 to 4; a number
// beyond them is neither marked nor counted.
std::vector<bool> Catalogue::State::liveTracks(MDB_txn *txn, std::size_t &count) const
{
    std::vector<bool> live(metaNumber(txn, "next", 1) + 1, false);
    count = 0;
    MDB_cursor *cursor;
    Lmdb::check(mdb_cursor_open(txn, tracks, &cursor), Code::unreadable);
    MDB_val key, value;
    int rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST);
    while (rc == 0) {
        std::uint32_t number = 0;
        if (key.mv_size == 4)
            std::memcpy(&number, key.mv_data, 4);
        if (number < live.size()) {
            live[number] = true;
            ++count;
        }
        rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT);
    }
    // Closed before the check, which may throw; MDB_NOTFOUND is the normal end of the walk.
    mdb_cursor_close(cursor);
    if (rc != MDB_NOTFOUND)
        Lmdb::check(rc, Code::unreadable);
    return live;
}

void Catalogue::State::merge(std::size_t first, std::size_t last)
{
    Lmdb::Transaction txn(env, true);
    std::vector<SegmentManifest::Entry> entries = manifest(txn.get());
    last = std::min(last, entries.size());
    // The range excludes last, which is clamped: with three files, 1 to 9 becomes 1 to 3 and
    // merges two. A single file is rewritten only while the stale flag is set; an empty range
    // changes nothing.
    if (last <= first + 1 && !(last == first + 1 && metaNumber(txn.get(), "stale", 0) != 0))
        return;
    std::vector<std::shared_ptr<const PostingSegment::Mapped>> inputs;
    const auto all = segments(entries);
    inputs.assign(all.begin() + std::ptrdiff_t(first), all.begin() + std::ptrdiff_t(last));
    std::size_t liveCount = 0;
    const std::vector<bool> live = liveTracks(txn.get(), liveCount);
    const std::size_t common = std::max(kCommonKeyFloor, std::size_t(double(liveCount) * kCommonKeyShare));

    const std::uint32_t id = metaNumber(txn.get(), "nextSegment", 1);
    putMeta(txn.get(), "nextSegment", id + 1);
    const std::string path = pathOf(id);
    const std::string partial = path + ".partial";
    PostingSegment::Summary summary;
    try {
        PostingSegment::Writer writer(partial, Landmarks::kHashBits);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> list;
        for (std::uint32_t hash = 0; hash < Landmarks::kHashCount; ++hash) {
            list.clear();
            for (const auto &segment : inputs)
                PostingSegment::decode(segment->list(hash), [&](std::uint32_t track, std::uint32_t frame) {
                    if (track < live.size() && live[track])
                        list.emplace_back(track, frame);
                });
            if (list.empty())
                continue;
            // Postings from several files come into one order by track, then frame. That lets
            // unique() drop exact repeats and groups each track for the count below.
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
            std::size_t tracksHere = 0;
            for (std::size_t i = 0; i < list.size(); ++i)
                tracksHere += i == 0 || list[i].first != list[i - 1].first ? 1 : 0;
            // Tracks count, not postings: (3,10), (3,50), (7,2) makes 2. A key exactly at the
            // limit stays; one above it is lost for good with the inputs, so later merges cannot
            // bring those postings back.
            if (tracksHere > common)
                continue;
            writer.key(hash, list);
        }
        summary = writer.finish();
    } catch (const std::system_error &error) {
        throw CatalogueError::make(Code::writeFailed, StoreErrorText::ofSystem(error.code().value()));
    }
    finishSegment(partial, path);
    std::vector<std::uint32_t> replaced;
    for (std::size_t i = first; i < last; ++i)
        replaced.push_back(entries[i].id);
    entries.erase(entries.begin() + std::ptrdiff_t(first), entries.begin() + std::ptrdiff_t(last));
    entries.insert(entries.begin() + std::ptrdiff_t(first), SegmentManifest::Entry { id, summary.checksum, summary.bytes, summary.postings });
    putManifest(txn.get(), entries);
    // While other files remain, they may still hold postings of removed tracks, so the flag is
    // cleared only when one file is left.
    if (entries.size() == 1)
        putMeta(txn.get(), "stale", 0);
    // After a failed commit the old manifest still holds, so only the new file goes. The old files
    // are deleted after success, because until then the stored manifest names them.
    try {
        txn.commit();
    } catch (...) {
        ::unlink(path.c_str());
        throw;
    }
    // Readers that mapped the old files keep them until they let go.
    for (std::uint32_t old : replaced)
        ::unlink(pathOf(old).c_str());
}

// The record is read before it is deleted, because it tells which path entry to remove. A number
// without a record is no error.
void Catalogue::State::removeNumber(MDB_txn *txn, std::uint32_t number)
{
    if (auto r = record(txn, number)) {
        MDB_val pathKey = Lmdb::value(r->path.data(), r->path.size());
        mdb_del(txn, paths, &pathKey, nullptr);
    }
    MDB_val key = Lmdb::value(&number, sizeof number);
    const int rc = mdb_del(txn, tracks, &key, nullptr);
    if (rc != 0 && rc != MDB_NOTFOUND)
        throw CatalogueError::make(Code::writeFailed, StoreErrorText::ofWriteFailure(folder, rc));
    // Its postings stay in the index files until the next merge leaves them out.
    putMeta(txn, "stale", 1);
}

// Clears leftovers of a writer that stopped before its commit. Names must match exactly, so an
// "index-" file ending in ".partial" goes too. It needs the writer lock, or it could delete a file
// another writer has yet to commit.
void Catalogue::State::removeStrayFiles(MDB_txn *txn)
{
    std::vector<SegmentManifest::Entry> entries = manifest(txn);
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("index-", 0) != 0)
            continue;
        bool named = false;
        for (const SegmentManifest::Entry &e : entries)
            named = named || name == SegmentManifest::fileName(e.id);
        if (!named)
            fs::remove(entry.path(), ec);
    }
}
