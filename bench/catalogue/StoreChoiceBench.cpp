// Measures the two candidate stores for the landmark index on the same postings: LMDB (a key per
// hash with fixed-size sorted duplicates) against SQLite (a WITHOUT ROWID table keyed by hash,
// track and frame). Prints bytes on disk, bulk-load time and the time to read every posting of a
// query's keys. Run: murvane-catalogue-store-bench [MILLIONS_OF_POSTINGS]
#include <lmdb.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Posting {
    std::uint32_t hash, track, frame;
    bool operator<(const Posting &o) const
    {
        // Hash, then track, then frame: the key order of both stores, so the sorted postings reach
        // each of them in ascending order during the load.
        return hash != o.hash ? hash < o.hash : (track != o.track ? track < o.track : frame < o.frame);
    }
};

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

void die(const char *what, int rc)
{
    std::fprintf(stderr, "%s failed: %d\n", what, rc);
    std::exit(1);
}

} // namespace

int main(int argc, char **argv)
{
    const double millions = argc > 1 ? std::atof(argv[1]) : 20.0;
    // The argument may be fractional: 0.5 gives 500 000 postings.
    const std::size_t count = std::size_t(millions * 1e6);
    // Postings shaped like the catalogue's: 20-bit hashes, a track per ~28 000 postings (an 8-minute
    // track at 59 landmarks per second), frames within the track.
    std::mt19937 random(7);
    std::vector<Posting> postings(count);
    // The seed is fixed, so every run with the same count builds the same postings. At the default
    // 20 million, tracks run from 0 to 714 and each of the 1 048 576 possible hashes gets about 19
    // postings.
    for (std::size_t i = 0; i < count; ++i)
        postings[i] = Posting { std::uint32_t(random() & 0xfffff), std::uint32_t(i / 28000), std::uint32_t(random() % 20000) };
    std::sort(postings.begin(), postings.end());
    // A query: 6 000 keys, as many as a 12 s window asks for.
    std::vector<std::uint32_t> keys(6000);
    for (auto &k : keys)
        k = std::uint32_t(random() & 0xfffff);
    // Ascending keys make the lookups move forward through each B-tree. A key drawn twice stays in
    // the list and is read twice from both stores.
    std::sort(keys.begin(), keys.end());

    const fs::path work = fs::temp_directory_path() / ("murvane-store-bench-" + std::to_string(::getpid()));
    fs::create_directories(work / "lmdb");

    // --- LMDB ---
    MDB_env *env;
    mdb_env_create(&env);
    // An upper bound on the map, 64 GiB, not the size of the file. Writes fail once the data
    // outgrows it.
    mdb_env_set_mapsize(env, std::size_t(1) << 36);
    // Needed before the environment is opened, because "index" is a named database.
    mdb_env_set_maxdbs(env, 2);
    if (int rc = mdb_env_open(env, (work / "lmdb").c_str(), MDB_NOTLS, 0644))
        die("mdb_env_open", rc);
    auto t0 = Clock::now();
    MDB_txn *txn;
    MDB_dbi dbi;
    mdb_txn_begin(env, nullptr, 0, &txn);
    // DUPFIXED is what allows the MULTIPLE reads below to return many values per call. The handle
    // stays usable after the commit, so the query rounds reuse it.
    mdb_dbi_open(txn, "index", MDB_CREATE | MDB_INTEGERKEY | MDB_DUPSORT | MDB_DUPFIXED, &dbi);
    MDB_cursor *cursor;
    mdb_cursor_open(txn, dbi, &cursor);
    for (const Posting &p : postings) {
        // Three bytes each, high byte first, because LMDB compares duplicates byte by byte: track
        // 714 becomes 00 02 CA. Low byte first would put 256 before 1. Track and frame must stay
        // below 2^24 to fit.
        const std::uint8_t v[6] = { std::uint8_t(p.track >> 16), std::uint8_t(p.track >> 8), std::uint8_t(p.track),
            std::uint8_t(p.frame >> 16), std::uint8_t(p.frame >> 8), std::uint8_t(p.frame) };
        MDB_val key { 4, const_cast<std::uint32_t *>(&p.hash) };
        MDB_val value { 6, const_cast<std::uint8_t *>(v) };
        const int rc = mdb_cursor_put(cursor, &key, &value, MDB_NODUPDATA);
        // The random postings can repeat exactly. A repeat returns MDB_KEYEXIST and is skipped,
        // matching INSERT OR IGNORE on the SQLite side.
        if (rc && rc != MDB_KEYEXIST)
            die("mdb_cursor_put", rc);
    }
    mdb_cursor_close(cursor);
    mdb_txn_commit(txn);
    // Taken after the commit, so the load time includes writing the pages out.
    auto t1 = Clock::now();
    const double lmdbLoad = ms(t0, t1);
    std::vector<double> lmdbQuery;
    std::size_t lmdbRead = 0;
    for (int round = 0; round < 5; ++round) {
        t0 = Clock::now();
        mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
        mdb_cursor_open(txn, dbi, &cursor);
        lmdbRead = 0;
        for (std::uint32_t k : keys) {
            MDB_val key { 4, &k }, value;
            if (mdb_cursor_get(cursor, &key, &value, MDB_SET) != 0)
                continue;
            // Returns a block of packed values at once, and MDB_NEXT_MULTIPLE fetches further
            // blocks until the key has none left. The count comes from the size: 114 bytes are 19
            // postings.
            int rc = mdb_cursor_get(cursor, &key, &value, MDB_GET_MULTIPLE);
            while (rc == 0) {
                lmdbRead += value.mv_size / 6;
                rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT_MULTIPLE);
            }
        }
        mdb_cursor_close(cursor);
        mdb_txn_abort(txn);
        lmdbQuery.push_back(ms(t0, Clock::now()));
    }
    mdb_env_close(env);
    const auto lmdbBytes = fs::file_size(work / "lmdb" / "data.mdb");

    // --- SQLite ---
    sqlite3 *db;
    const std::string dbPath = (work / "index.sqlite").string();
    if (sqlite3_open(dbPath.c_str(), &db) != SQLITE_OK)
        die("sqlite3_open", 0);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE postings(hash INTEGER, track INTEGER, frame INTEGER, PRIMARY KEY(hash, track, frame)) WITHOUT ROWID;",
        nullptr, nullptr, nullptr);
    t0 = Clock::now();
    // One transaction around all inserts; otherwise each row would commit by itself.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert;
    sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO postings VALUES(?,?,?)", -1, &insert, nullptr);
    for (const Posting &p : postings) {
        sqlite3_bind_int64(insert, 1, p.hash);
        sqlite3_bind_int64(insert, 2, p.track);
        sqlite3_bind_int64(insert, 3, p.frame);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // Moves the log's contents into the main database file, the only one measured for size below.
    // Its cost counts as load time.
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
    t1 = Clock::now();
    const double sqliteLoad = ms(t0, t1);
    std::vector<double> sqliteQuery;
    std::size_t sqliteRead = 0;
    sqlite3_stmt *select;
    sqlite3_prepare_v2(db, "SELECT track, frame FROM postings WHERE hash = ?", -1, &select, nullptr);
    for (int round = 0; round < 5; ++round) {
        t0 = Clock::now();
        // Holds one read transaction for the whole round, like the LMDB loop, instead of one per
        // key.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqliteRead = 0;
        for (std::uint32_t k : keys) {
            sqlite3_bind_int64(select, 1, k);
            while (sqlite3_step(select) == SQLITE_ROW) {
                // Tracks are never negative, so this adds one per row while making the column read
                // part of the measured work.
                sqliteRead += std::size_t(sqlite3_column_int64(select, 0) >= 0);
                (void)sqlite3_column_int64(select, 1);
            }
            sqlite3_reset(select);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqliteQuery.push_back(ms(t0, Clock::now()));
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    const auto sqliteBytes = fs::file_size(dbPath);
    // Once sorted, element 2 of the five timings is the median.
    std::sort(lmdbQuery.begin(), lmdbQuery.end());
    std::sort(sqliteQuery.begin(), sqliteQuery.end());

    std::printf("%zu postings, query of %zu keys reading %zu / %zu postings (median of 5, warm cache)\n", count, keys.size(),
        lmdbRead, sqliteRead);
    std::printf("| store | bytes per posting | bulk load | one query |\n|---|---|---|---|\n");
    std::printf("| LMDB, DUPSORT+DUPFIXED | %.1f | %.0f ms | %.2f ms |\n", double(lmdbBytes) / count, lmdbLoad, lmdbQuery[2]);
    std::printf("| SQLite, WITHOUT ROWID | %.1f | %.0f ms | %.2f ms |\n", double(sqliteBytes) / count, sqliteLoad, sqliteQuery[2]);
    std::error_code ec;
    // With an error code, a failed cleanup does not throw after the results are printed.
    fs::remove_all(work, ec);
    return 0;
}
