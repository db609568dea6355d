/*
 * Checks an LMDB store for damage and recovers file paths from one. problem() works from the
 * outside in and returns the first damage it meets: free pages, table of contents, header, track
 * records, file list, index manifest and, if asked, the index files themselves. Each stage relies
 * on those before it, so their order matters. encode() and decode() carry a finding as bytes.
 * writePaths() gets paths through LMDB's tables, while findPaths() searches the raw data file and
 * needs no readable table.
 */
#include "StoreCheck.h"

#include "ChildProcess.h"
#include "FingerprintParameters.h"
#include "Landmarks.h"
#include "PostingSegment.h"
#include "SegmentManifest.h"
#include "StoreErrorText.h"
#include "StoreLayout.h"
#include "TrackRecordCodec.h"

#include <lmdb.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace StoreCheck {

namespace {

// An LMDB environment opened read-only for a check.
struct CheckEnv {
    // Both stay null until open() sets them, so the destructor can clean up after a failure at any
    // step. The transaction has to end before its environment is closed.
    MDB_env *env = nullptr;
    MDB_txn *txn = nullptr;
    ~CheckEnv()
    {
        if (txn)
            mdb_txn_abort(txn);
        if (env)
            mdb_env_close(env);
    }
    int open(const std::string &folder)
    {
        int rc = mdb_env_create(&env);
        if (rc != 0)
            return rc;
        // The table limit and the map size must be set before the environment is opened.
        mdb_env_set_maxdbs(env, StoreLayout::kMaximumTables);
        mdb_env_set_mapsize(env, StoreLayout::kMapBytes);
        unsigned flags = MDB_RDONLY | MDB_NOTLS;
        // LMDB keeps its lock file in this folder, and a user without write access there could not
        // create it.
        if (::access(folder.c_str(), W_OK) != 0)
            flags |= MDB_NOLOCK;
        rc = mdb_env_open(env, folder.c_str(), flags, 0644);
        if (rc != 0)
            return rc;
        // One read transaction serves the whole check, so the tables are compared as they stood at
        // a single moment.
        return mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
    }
    // Every entry of a table, through a cursor; f(key, value) returns an error text or empty.
    std::string walk(MDB_dbi dbi, const std::function<std::string(const MDB_val &, const MDB_val &)> &f)
    {
        MDB_cursor *cursor;
        int rc = mdb_cursor_open(txn, dbi, &cursor);
        if (rc != 0)
            return StoreErrorText::ofLmdb(rc);
        MDB_val key, value;
        std::string problem;
        rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST);
        // The next entry is fetched even after f has reported a problem, so the test after the
        // loop lets f's text win over an LMDB error. MDB_NOTFOUND is the normal end of a table.
        while (rc == 0 && problem.empty()) {
            problem = f(key, value);
            rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT);
        }
        mdb_cursor_close(cursor);
        if (problem.empty() && rc != MDB_NOTFOUND && rc != 0)
            problem = StoreErrorText::ofLmdb(rc);
        return problem;
    }
};

} // namespace

Finding problem(const std::string &folder, bool indexFiles)
{
    using Kind = Finding::Kind;
    const auto damaged = [](std::string text) { return Finding { Kind::damaged, std::move(text) }; };
    CheckEnv check;
    // These three codes speak of the store's own bytes. Other failures, such as a missing folder,
    // say nothing about damage and give a default finding.
    if (const int rc = check.open(folder); rc != 0)
        return rc == MDB_INVALID || rc == MDB_CORRUPTED || rc == MDB_VERSION_MISMATCH
            ? damaged("its header is damaged (" + StoreErrorText::ofLmdb(rc) + ")")
            : Finding {};
    // Visiting each entry is the whole test here: the cursor has to follow the table's pages, and
    // an error on the way is the result.
    auto nothing = [](const MDB_val &, const MDB_val &) { return std::string(); };
    // The free-page list and the list of tables: a writer follows both.
    if (std::string p = check.walk(0, nothing); !p.empty())
        return damaged("its free-page list is damaged (" + p + ")");
    MDB_dbi main;
    // The null name opens LMDB's unnamed table, whose keys are the names of the others.
    if (const int rc = mdb_dbi_open(check.txn, nullptr, 0, &main); rc != 0)
        return damaged("its table of contents is damaged (" + StoreErrorText::ofLmdb(rc) + ")");
    std::set<std::string> tables;
    if (std::string p = check.walk(main,
            [&](const MDB_val &k, const MDB_val &) {
                tables.emplace(static_cast<const char *>(k.mv_data), k.mv_size);
                return std::string();
            });
        !p.empty())
        return damaged("its table of contents is damaged (" + p + ")");
    // An empty store (made, nothing committed yet) or one that is no catalogue: open() says so.
    const char *const names[] = { StoreLayout::kMetaTable, StoreLayout::kTracksTable, StoreLayout::kPathsTable };
    std::size_t present = 0;
    for (const char *name : names)
        present += tables.count(name);
    if (present == 0)
        return {};
    // A catalogue's tables are made in one transaction: one missing is a damaged name, and taking
    // the store for a new one would lose every track.
    for (const char *name : names)
        if (!tables.count(name))
            return damaged(std::string("its table of contents is damaged (no table '") + name + "')");
    MDB_dbi meta, tracks, paths;
    if (mdb_dbi_open(check.txn, StoreLayout::kMetaTable, 0, &meta) != 0
        || mdb_dbi_open(check.txn, StoreLayout::kTracksTable, MDB_INTEGERKEY, &tracks) != 0
        || mdb_dbi_open(check.txn, StoreLayout::kPathsTable, 0, &paths) != 0)
        return damaged("its table of contents is damaged");
    std::map<std::string, std::string> header;
    if (std::string p = check.walk(meta,
            [&](const MDB_val &k, const MDB_val &v) {
                header.emplace(std::string(static_cast<const char *>(k.mv_data), k.mv_size),
                    std::string(static_cast<const char *>(v.mv_data), v.mv_size));
                return std::string();
            });
        !p.empty())
        return damaged("its header is damaged (" + p + ")");
    // A missing entry and one of the wrong size both give nothing. The value is copied out because
    // it may not be aligned.
    auto number = [&](const char *name) -> std::optional<std::uint32_t> {
        const auto found = header.find(name);
        if (found == header.end() || found->second.size() != 4)
            return std::nullopt;
        std::uint32_t v;
        std::memcpy(&v, found->second.data(), 4);
        return v;
    };
    const std::optional<std::uint32_t> store = number("store");
    const std::optional<std::uint32_t> analysis = number("analysis");
    if (!store || !analysis)
        return damaged("its header is damaged (no version)");
    // Made by another version: refused as outdated by open(), with what to do.
    if (*store != StoreLayout::kStoreVersion || *analysis != Fingerprint::kAnalysisVersion)
        return {};
    // The exact set of tables and entries is tested only after the version, since another version
    // may have others. All expected names are known to be present, so a different count means an
    // extra table.
    if (tables.size() != std::size(names))
        return damaged("its table of contents is damaged (a table of another name)");
    static const std::set<std::string> numbers = { "store", "analysis", "next", "nextSegment", "stale" };
    // "segments" holds a list of varying length; the other entries are 4-byte numbers.
    for (const auto &[name, value] : header)
        if (name != "segments" && (!numbers.count(name) || value.size() != 4))
            return damaged("its header is damaged (an entry of another name or size)");
    const std::optional<std::uint32_t> next = number("next");
    if (!next)
        return damaged("its header is damaged (no next track number)");

    // Filled from the track records and then compared with the paths table in both directions.
    std::map<std::string, std::uint32_t> numberOfPath;
    std::uint32_t highest = 0;
    if (std::string p = check.walk(tracks,
            [&](const MDB_val &k, const MDB_val &v) {
                std::uint32_t trackNumber = 0;
                if (k.mv_size != 4)
                    return std::string("a track key");
                std::memcpy(&trackNumber, k.mv_data, 4);
                TrackRecord record;
                try {
                    record = TrackRecordCodec::decode(trackNumber, v.mv_data, v.mv_size);
                } catch (const std::exception &) {
                    return "track record " + std::to_string(trackNumber);
                }
                // Two records with the same path would claim one file under two track numbers.
                if (!numberOfPath.emplace(record.path, trackNumber).second)
                    return "track record " + std::to_string(trackNumber) + " (its file is listed twice)";
                highest = std::max(highest, trackNumber);
                return std::string();
            });
        !p.empty())
        return damaged(p + " is damaged");
    // A number that went back would give a new track the number of one in use.
    if (*next <= highest)
        return damaged("its next track number is damaged");
    // Each entry must match a record's path and number, so with distinct keys an equal count means
    // no track was left out. Three tracks with two matching entries are reported as damage.
    std::size_t listed = 0;
    if (std::string p = check.walk(paths,
            [&](const MDB_val &k, const MDB_val &v) {
                std::uint32_t trackNumber = 0;
                if (v.mv_size == 4)
                    std::memcpy(&trackNumber, v.mv_data, 4);
                const auto found = numberOfPath.find(std::string(static_cast<const char *>(k.mv_data), k.mv_size));
                if (v.mv_size != 4 || found == numberOfPath.end() || found->second != trackNumber)
                    return std::string("a file entry");
                ++listed;
                return std::string();
            });
        !p.empty())
        return damaged(p + " is damaged");
    if (listed != numberOfPath.size())
        return damaged("its list of files is damaged (a track is missing from it)");

    // A header without "segments" stands for an empty list, not for damage.
    std::vector<SegmentManifest::Entry> entries;
    try {
        if (const auto found = header.find("segments"); found != header.end())
            entries = SegmentManifest::decode(found->second.data(), found->second.size());
    } catch (const std::exception &) {
        return damaged("the list of its index files is damaged");
    }
    if (!entries.empty()) {
        // With files 3 and 9 listed, nextSegment must be at least 10. A store with no index files
        // need not have the entry at all.
        std::uint32_t newest = 0;
        for (const SegmentManifest::Entry &e : entries)
            newest = std::max(newest, e.id);
        // The next index file would be written over one the list names.
        const std::optional<std::uint32_t> nextSegment = number("nextSegment");
        if (!nextSegment || *nextSegment <= newest)
            return damaged("its next index file number is damaged");
    }
    if (!indexFiles)
        return {};
    for (const SegmentManifest::Entry &e : entries) {
        const std::string name = SegmentManifest::fileName(e.id);
        try {
            // Opened without an expected checksum, so open() tests only the size and the header;
            // verify() then reads the bytes once.
            const auto mapped = PostingSegment::Mapped::open((fs::path(folder) / name).string(), Landmarks::kHashBits, e.bytes);
            if (!mapped->verify(e.checksum))
                return damaged("index file " + name + " is damaged");
        } catch (const std::system_error &error) {
            // A missing file is damage, because the manifest names it. Other system errors leave
            // its contents unknown, so they are reported as unreadable. std::system_error derives
            // from std::exception and has to be caught first.
            if (error.code().value() == ENOENT)
                return damaged("index file " + name + " is missing");
            return Finding { Kind::unreadable, "index file " + name + ": " + StoreErrorText::ofSystem(error.code().value()) };
        } catch (const std::exception &) {
            return damaged("index file " + name + " is damaged");
        }
    }
    return {};
}

// One letter for the kind, then the text, so a missing file gives "dindex file ... is missing".
std::string encode(const Finding &finding)
{
    const char kind = finding.kind == Finding::Kind::damaged ? 'd' : finding.kind == Finding::Kind::unreadable ? 'u' : 's';
    return kind + finding.text;
}

Finding decode(const std::string &bytes)
{
    // No bytes give a default finding; a first letter other than d or u reads as sound.
    if (bytes.empty())
        return {};
    const Finding::Kind kind = bytes[0] == 'd' ? Finding::Kind::damaged : bytes[0] == 'u' ? Finding::Kind::unreadable : Finding::Kind::sound;
    return Finding { kind, bytes.substr(1) };
}

bool writePaths(const std::string &folder, int fd)
{
    // Paths go out separated by zero bytes, which no path can contain. One that is in both tables
    // is written twice. The result is false when either table could not be opened or read to its
    // end, but the paths written before that still count.
    CheckEnv check;
    if (check.open(folder) != 0)
        return false;
    MDB_dbi paths, tracks;
    bool whole = true;
    // Each path as soon as it is read: what a crash further on leaves is still had.
    if (mdb_dbi_open(check.txn, StoreLayout::kPathsTable, 0, &paths) == 0)
        whole = check.walk(paths,
                    [&](const MDB_val &k, const MDB_val &) {
                        ChildProcess::writeAll(fd, std::string(static_cast<const char *>(k.mv_data), k.mv_size) + '\0');
                        return std::string();
                    })
                    .empty()
            && whole;
    else
        whole = false;
    // Read even if the paths table failed, since the track records hold the same paths: the walk
    // stands before "&& whole" and so is not skipped.
    if (mdb_dbi_open(check.txn, StoreLayout::kTracksTable, MDB_INTEGERKEY, &tracks) == 0)
        whole = check.walk(tracks,
                    [&](const MDB_val &, const MDB_val &v) {
                        const std::optional<std::string> path = TrackRecordCodec::pathIn(v.mv_data, v.mv_size);
                        if (path && !path->empty())
                            ChildProcess::writeAll(fd, *path + '\0');
                        return std::string();
                    })
                    .empty()
            && whole;
    else
        whole = false;
    return whole;
}

std::vector<std::string> findPaths(const std::string &folder)
{
    std::vector<std::string> out;
    std::ifstream in(fs::path(folder) / StoreLayout::kDataFile, std::ios::binary);
    // In pieces that overlap by more than a record can hold, so none is cut in two unseen.
    constexpr std::size_t kPiece = std::size_t(16) << 20;
    constexpr std::size_t kOverlap = std::size_t(1) << 20;
    std::string bytes;
    while (in) {
        // The first round keeps nothing and searches up to 16 MiB; later ones put the last 1 MiB
        // in front of the new bytes and search up to 17 MiB. A record lying wholly in the overlap
        // can be found twice, so the result may hold duplicates.
        const std::size_t kept = bytes.size() > kOverlap ? kOverlap : bytes.size();
        bytes.erase(0, bytes.size() - kept);
        const std::size_t before = bytes.size();
        bytes.resize(before + kPiece);
        in.read(bytes.data() + before, std::streamsize(kPiece));
        // Cut to what was really read, or the search would run over the zeros that resize() added.
        bytes.resize(before + std::size_t(in.gcount()));
        // Only the overlap is left, and the previous round has already searched it.
        if (bytes.size() == before)
            break;
        TrackRecordCodec::findIn(bytes.data(), bytes.size(), [&](const std::string &path) { out.push_back(path); });
    }
    return out;
}

} // namespace StoreCheck
