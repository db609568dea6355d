#include "StoreCheck.h"

#include "ChildProcess.h"
#include "Landmarks.h"
#include "PostingSegment.h"
#include "SegmentManifest.h"
#include "StoreErrorText.h"
#include "StoreLayout.h"
#include "TrackRecordCodec.h"

#include <lmdb.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace StoreCheck {

namespace {

// An LMDB environment opened read-only for a check.
struct CheckEnv {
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
        mdb_env_set_maxdbs(env, StoreLayout::kMaximumTables);
        mdb_env_set_mapsize(env, StoreLayout::kMapBytes);
        unsigned flags = MDB_RDONLY | MDB_NOTLS;
        if (::access(folder.c_str(), W_OK) != 0)
            flags |= MDB_NOLOCK;
        rc = mdb_env_open(env, folder.c_str(), flags, 0644);
        if (rc != 0)
            return rc;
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

std::string problem(const std::string &folder, bool indexFiles)
{
    CheckEnv check;
    if (const int rc = check.open(folder); rc != 0)
        return rc == MDB_INVALID || rc == MDB_CORRUPTED || rc == MDB_VERSION_MISMATCH
            ? "its header is damaged (" + StoreErrorText::ofLmdb(rc) + ")"
            : std::string();
    auto nothing = [](const MDB_val &, const MDB_val &) { return std::string(); };
    // The free-page list and the list of tables: a writer follows both.
    if (std::string p = check.walk(0, nothing); !p.empty())
        return "its free-page list is damaged (" + p + ")";
    MDB_dbi main, meta, tracks, paths;
    if (const int rc = mdb_dbi_open(check.txn, nullptr, 0, &main); rc != 0)
        return "its table of contents is damaged (" + StoreErrorText::ofLmdb(rc) + ")";
    if (std::string p = check.walk(main, nothing); !p.empty())
        return "its table of contents is damaged (" + p + ")";
    if (mdb_dbi_open(check.txn, StoreLayout::kMetaTable, 0, &meta) != 0
        || mdb_dbi_open(check.txn, StoreLayout::kTracksTable, MDB_INTEGERKEY, &tracks) != 0
        || mdb_dbi_open(check.txn, StoreLayout::kPathsTable, 0, &paths) != 0)
        return std::string(); // not a catalogue, or an empty one: open() says which
    std::uint32_t store = 0;
    std::string manifestBytes;
    bool hasManifest = false;
    if (std::string p = check.walk(meta,
            [&](const MDB_val &k, const MDB_val &v) {
                const std::string name(static_cast<const char *>(k.mv_data), k.mv_size);
                if (name == "store" && v.mv_size == 4)
                    std::memcpy(&store, v.mv_data, 4);
                if (name == "segments") {
                    hasManifest = true;
                    manifestBytes.assign(static_cast<const char *>(v.mv_data), v.mv_size);
                }
                return std::string();
            });
        !p.empty())
        return "its header is damaged (" + p + ")";
    if (store != StoreLayout::kStoreVersion)
        return std::string(); // refused as outdated by open()
    if (std::string p = check.walk(tracks,
            [](const MDB_val &k, const MDB_val &v) {
                std::uint32_t number = 0;
                if (k.mv_size != 4)
                    return std::string("a track key");
                std::memcpy(&number, k.mv_data, 4);
                try {
                    TrackRecordCodec::decode(number, v.mv_data, v.mv_size);
                } catch (const std::exception &) {
                    return "track record " + std::to_string(number);
                }
                return std::string();
            });
        !p.empty())
        return p + " is damaged";
    if (std::string p = check.walk(paths, [](const MDB_val &, const MDB_val &v) { return v.mv_size == 4 ? std::string() : "a path entry"; });
        !p.empty())
        return p + " is damaged";
    std::vector<SegmentManifest::Entry> entries;
    try {
        if (hasManifest)
            entries = SegmentManifest::decode(manifestBytes.data(), manifestBytes.size());
    } catch (const std::exception &) {
        return "the list of its index files is damaged";
    }
    if (!indexFiles)
        return std::string();
    for (const SegmentManifest::Entry &e : entries) {
        const std::string name = SegmentManifest::fileName(e.id);
        try {
            const auto mapped = PostingSegment::Mapped::open((fs::path(folder) / name).string(), Landmarks::kHashBits, e.bytes);
            if (!mapped->verify(e.checksum))
                return "index file " + name + " is damaged";
        } catch (const std::system_error &error) {
            return "index file " + name + ": " + StoreErrorText::ofSystem(error.code().value());
        } catch (const std::exception &) {
            return "index file " + name + " is damaged";
        }
    }
    return std::string();
}

void writePaths(const std::string &folder, int fd)
{
    CheckEnv check;
    if (check.open(folder) != 0)
        return;
    MDB_dbi paths, tracks;
    // Each path as soon as it is read: what a crash further on leaves is still had.
    if (mdb_dbi_open(check.txn, StoreLayout::kPathsTable, 0, &paths) == 0)
        check.walk(paths, [&](const MDB_val &k, const MDB_val &) {
            ChildProcess::writeAll(fd, std::string(static_cast<const char *>(k.mv_data), k.mv_size) + '\0');
            return std::string();
        });
    if (mdb_dbi_open(check.txn, StoreLayout::kTracksTable, MDB_INTEGERKEY, &tracks) == 0)
        check.walk(tracks, [&](const MDB_val &, const MDB_val &v) {
            const std::optional<std::string> path = TrackRecordCodec::pathIn(v.mv_data, v.mv_size);
            if (path && !path->empty())
                ChildProcess::writeAll(fd, *path + '\0');
            return std::string();
        });
}

} // namespace StoreCheck
