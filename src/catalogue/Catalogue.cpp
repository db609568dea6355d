#include "Catalogue.h"

#include "CatalogueError.h"
#include "FingerprintParameters.h"
#include "LandmarkScorer.h"
#include "Landmarks.h"
#include "PostingSegment.h"

#include <lmdb.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace fs = std::filesystem;
using CatalogueError::Code;

namespace {

// 2: the landmark index moved out of LMDB into packed index files named by a manifest; track
// records carry a checksum.
constexpr std::uint32_t kStoreVersion = 2;
constexpr std::uint32_t kRecordLayout = 2;
// Address space only: LMDB's file grows with the data, the map just bounds it.
constexpr std::size_t kMapBytes = std::size_t(1) << 38;
constexpr std::size_t kAnswerLimit = 3;
// Items below this confidence are not part of an answer.
constexpr float kMinimumConfidence = 0.4f;
constexpr std::uint32_t kMaximumTrackNumber = (1u << 30) - 1;
// A key held by more tracks than this share of the catalogue (and than the floor) says little
// about which track is playing and costs every query that asks it: merges leave it out.
constexpr double kCommonKeyShare = 0.02;
constexpr std::size_t kCommonKeyFloor = 200;
// Older index files are merged into one when the newest one is at least this share of the size
// of the one before it, so that a run of many small additions keeps few files.
constexpr std::uint64_t kMergeRatio = 2;
constexpr std::size_t kMaximumSegments = 12;

std::string lmdbText(int rc) { return mdb_strerror(rc); }

// --- track records as bytes ---

void putU32(std::string &out, std::uint32_t v) { out.append(reinterpret_cast<const char *>(&v), 4); }
void putU64(std::string &out, std::uint64_t v) { out.append(reinterpret_cast<const char *>(&v), 8); }
void putText(std::string &out, const std::string &text)
{
    putU32(out, std::uint32_t(text.size()));
    out += text;
}

struct Reader {
    const char *at;
    const char *end;
    bool ok = true;
    template <typename T>
    T number()
    {
        T v {};
        if (std::size_t(end - at) < sizeof v) {
            ok = false;
            return v;
        }
        std::memcpy(&v, at, sizeof v);
        at += sizeof v;
        return v;
    }
    std::string text()
    {
        const auto n = number<std::uint32_t>();
        if (!ok || std::size_t(end - at) < n) {
            ok = false;
            return {};
        }
        std::string s(at, n);
        at += n;
        return s;
    }
};

std::uint32_t checksumOf(const void *data, std::size_t size) { return PostingSegment::crc32c(0, data, size); }

std::string encodeRecord(const TrackRecord &r)
{
    std::string out;
    putU32(out, kRecordLayout);
    putText(out, r.catalogueID);
    putText(out, r.title);
    putText(out, r.artist);
    putText(out, r.album);
    putText(out, r.isrc);
    putText(out, r.path);
    putU64(out, r.fileSize);
    putU64(out, std::uint64_t(r.modifiedNanoseconds));
    putText(out, r.artworkPath);
    std::uint64_t duration;
    std::memcpy(&duration, &r.durationSeconds, 8);
    putU64(out, duration);
    putU32(out, r.landmarkCount);
    // A byte changed on disk makes the record unreadable instead of wrong.
    putU32(out, checksumOf(out.data(), out.size()));
    return out;
}

TrackRecord decodeRecord(std::uint32_t number, const MDB_val &value)
{
    Reader in { static_cast<const char *>(value.mv_data), static_cast<const char *>(value.mv_data) + value.mv_size };
    TrackRecord r;
    r.number = number;
    const auto layout = in.number<std::uint32_t>();
    r.catalogueID = in.text();
    r.title = in.text();
    r.artist = in.text();
    r.album = in.text();
    r.isrc = in.text();
    r.path = in.text();
    r.fileSize = in.number<std::uint64_t>();
    r.modifiedNanoseconds = std::int64_t(in.number<std::uint64_t>());
    r.artworkPath = in.text();
    const auto duration = in.number<std::uint64_t>();
    std::memcpy(&r.durationSeconds, &duration, 8);
    r.landmarkCount = in.number<std::uint32_t>();
    const std::size_t covered = std::size_t(in.at - static_cast<const char *>(value.mv_data));
    const auto checksum = in.number<std::uint32_t>();
    if (!in.ok || layout != kRecordLayout || in.at != in.end || checksum != checksumOf(value.mv_data, covered))
        throw CatalogueError::make(Code::damaged, "track record " + std::to_string(number));
    return r;
}

std::string fileURL(const std::string &path)
{
    static const char *hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            out += char(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The text of an errno for the user, naming the usual causes plainly.
std::string systemText(int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return "the disk is full";
    if (error == EACCES || error == EPERM)
        return "permission denied";
    if (error == EROFS)
        return "the file system is read-only";
    return std::strerror(error);
}

// LMDB reports a short write of a full disk as EIO; the free space tells which it was.
std::string writeFailureText(const std::string &folder, int rc)
{
    if (rc == EIO || rc == ENOSPC || rc == MDB_MAP_FULL) {
        std::error_code ec;
        const auto space = fs::space(folder, ec);
        if (rc == ENOSPC || (!ec && space.available < (std::uintmax_t(4) << 20)))
            return "the disk is full";
    }
    if (rc > 0)
        return systemText(rc);
    return lmdbText(rc);
}

// A read or write transaction that is aborted unless committed.
class Transaction {
public:
    Transaction(MDB_env *env, bool write)
    {
        const int rc = mdb_txn_begin(env, nullptr, write ? 0 : MDB_RDONLY, &m_txn);
        if (rc != 0)
            throw CatalogueError::make(write ? Code::writeFailed : Code::unreadable, lmdbText(rc));
    }
    ~Transaction()
    {
        if (m_txn)
            mdb_txn_abort(m_txn);
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    MDB_txn *get() const { return m_txn; }
    void commit()
    {
        MDB_env *env = mdb_txn_env(m_txn);
        const int rc = mdb_txn_commit(m_txn);
        m_txn = nullptr;
        if (rc != 0) {
            const char *folder = nullptr;
            mdb_env_get_path(env, &folder);
            throw CatalogueError::make(Code::writeFailed, writeFailureText(folder ? folder : "/", rc));
        }
    }

private:
    MDB_txn *m_txn = nullptr;
};

void check(int rc, Code code)
{
    if (rc != 0)
        throw CatalogueError::make(code, lmdbText(rc));
}

MDB_val valueOf(const void *data, std::size_t size) { return MDB_val { size, const_cast<void *>(data) }; }


// One index file named by the manifest.
struct SegmentEntry {
    std::uint32_t id = 0;
    std::uint32_t checksum = 0;
    std::uint64_t bytes = 0;
    std::uint64_t postings = 0;
};
static_assert(sizeof(SegmentEntry) == 24);

std::string segmentName(std::uint32_t id)
{
    char name[32];
    std::snprintf(name, sizeof name, "index-%08x.seg", id);
    return name;
}

// What identifies the state of data.mdb: a writer that closes the store records it (after checking
// the store before its first write and writing only in transactions), and a reader that finds it
// unchanged need not check the store again. Anything else that changes the file changes it.
std::string stateOf(const std::string &folder)
{
    struct stat st {};
    if (::stat((fs::path(folder) / "data.mdb").c_str(), &st) != 0)
        return {};
    char text[128];
    std::snprintf(text, sizeof text, "%llu %llu %lld %lld.%09ld\n", static_cast<unsigned long long>(st.st_dev),
        static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
        st.st_mtim.tv_nsec);
    return text;
}

const char *kCheckedName = "checked";

void recordChecked(const std::string &folder)
{
    const std::string state = stateOf(folder);
    if (state.empty())
        return;
    const std::string path = (fs::path(folder) / kCheckedName).string();
    const std::string partial = path + ".partial";
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const bool written = ::write(fd, state.data(), state.size()) == ssize_t(state.size());
    ::close(fd);
    if (!written || ::rename(partial.c_str(), path.c_str()) != 0)
        ::unlink(partial.c_str());
}

bool knownChecked(const std::string &folder)
{
    std::ifstream in(fs::path(folder) / kCheckedName);
    std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string state = stateOf(folder);
    return !state.empty() && recorded == state;
}

} // namespace

struct Catalogue::State {
    std::string folder;
    Mode mode = Mode::read;
    MDB_env *env = nullptr;
    MDB_dbi meta = 0, tracks = 0, paths = 0;
    int lockFile = -1;
    std::mutex segmentsMutex;
    std::map<std::uint32_t, std::shared_ptr<const PostingSegment::Mapped>> mapped;

    // Set once a writer is fully open: only then does closing it record the store as checked.
    bool openedForWriting = false;

    ~State()
    {
        if (env)
            mdb_env_close(env);
        if (openedForWriting)
            recordChecked(folder);
        if (lockFile >= 0)
            ::close(lockFile);
    }

    std::string pathOf(std::uint32_t id) const { return (fs::path(folder) / segmentName(id)).string(); }

    std::optional<TrackRecord> record(MDB_txn *txn, std::uint32_t number) const
    {
        MDB_val key = valueOf(&number, sizeof number);
        MDB_val value;
        const int rc = mdb_get(txn, tracks, &key, &value);
        if (rc == MDB_NOTFOUND)
            return std::nullopt;
        check(rc, Code::unreadable);
        return decodeRecord(number, value);
    }

    std::optional<std::uint32_t> numberForPath(MDB_txn *txn, const std::string &path) const
    {
        MDB_val key = valueOf(path.data(), path.size());
        MDB_val value;
        const int rc = mdb_get(txn, paths, &key, &value);
        if (rc == MDB_NOTFOUND)
            return std::nullopt;
        check(rc, Code::unreadable);
        if (value.mv_size != 4)
            throw CatalogueError::make(Code::damaged, "path entry");
        std::uint32_t number;
        std::memcpy(&number, value.mv_data, 4);
        return number;
    }

    std::uint32_t metaNumber(MDB_txn *txn, const char *name, std::uint32_t fallback) const
    {
        MDB_val key = valueOf(name, std::strlen(name));
        MDB_val value;
        const int rc = mdb_get(txn, meta, &key, &value);
        if (rc == MDB_NOTFOUND)
            return fallback;
        check(rc, Code::unreadable);
        if (value.mv_size != 4)
            throw CatalogueError::make(Code::damaged, "catalogue header");
        std::uint32_t v;
        std::memcpy(&v, value.mv_data, 4);
        return v;
    }

    void putMeta(MDB_txn *txn, const char *name, std::uint32_t v)
    {
        MDB_val key = valueOf(name, std::strlen(name));
        MDB_val value = valueOf(&v, 4);
        putChecked(txn, meta, key, value);
    }

    void putChecked(MDB_txn *txn, MDB_dbi dbi, MDB_val &key, MDB_val &value)
    {
        const int rc = mdb_put(txn, dbi, &key, &value, 0);
        if (rc != 0)
            throw CatalogueError::make(Code::writeFailed, writeFailureText(folder, rc));
    }

    std::vector<SegmentEntry> manifest(MDB_txn *txn) const
    {
        MDB_val key = valueOf("segments", 8);
        MDB_val value;
        const int rc = mdb_get(txn, meta, &key, &value);
        if (rc == MDB_NOTFOUND)
            return {};
        check(rc, Code::unreadable);
        // The list and its checksum.
        if (value.mv_size < 4 || (value.mv_size - 4) % sizeof(SegmentEntry) != 0)
            throw CatalogueError::make(Code::damaged, "index manifest");
        std::uint32_t checksum;
        std::memcpy(&checksum, static_cast<const char *>(value.mv_data) + value.mv_size - 4, 4);
        if (checksum != checksumOf(value.mv_data, value.mv_size - 4))
            throw CatalogueError::make(Code::damaged, "index manifest");
        std::vector<SegmentEntry> out((value.mv_size - 4) / sizeof(SegmentEntry));
        std::memcpy(out.data(), value.mv_data, value.mv_size - 4);
        return out;
    }

    void putManifest(MDB_txn *txn, const std::vector<SegmentEntry> &entries)
    {
        std::string bytes(reinterpret_cast<const char *>(entries.data()), entries.size() * sizeof(SegmentEntry));
        putU32(bytes, checksumOf(bytes.data(), bytes.size()));
        MDB_val key = valueOf("segments", 8);
        MDB_val value = valueOf(bytes.data(), bytes.size());
        putChecked(txn, meta, key, value);
    }

    // The mapped index files of a manifest; throws std::system_error with ENOENT when one of them
    // was merged away since the manifest was read.
    std::vector<std::shared_ptr<const PostingSegment::Mapped>> segments(const std::vector<SegmentEntry> &entries)
    {
        std::lock_guard lock(segmentsMutex);
        std::vector<std::shared_ptr<const PostingSegment::Mapped>> out;
        std::map<std::uint32_t, std::shared_ptr<const PostingSegment::Mapped>> kept;
        for (const SegmentEntry &e : entries) {
            auto found = mapped.find(e.id);
            std::shared_ptr<const PostingSegment::Mapped> m;
            if (found != mapped.end()) {
                m = found->second;
            } else {
                try {
                    m = PostingSegment::Mapped::open(pathOf(e.id), Landmarks::kHashBits, e.bytes);
                } catch (const std::system_error &) {
                    throw;
                } catch (const std::exception &error) {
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

    // Writes the postings as a new index file, complete on disk before the manifest names it.
    SegmentEntry writeSegment(MDB_txn *txn, std::vector<PostingSegment::Posting> postings)
    {
        const std::uint32_t id = metaNumber(txn, "nextSegment", 1);
        putMeta(txn, "nextSegment", id + 1);
        const std::string path = pathOf(id);
        const std::string partial = path + ".partial";
        PostingSegment::Summary summary;
        try {
            summary = PostingSegment::write(partial, Landmarks::kHashBits, std::move(postings));
        } catch (const std::system_error &error) {
            throw CatalogueError::make(Code::writeFailed, systemText(error.code().value()));
        }
        finishSegment(partial, path);
        return SegmentEntry { id, summary.checksum, summary.bytes, summary.postings };
    }

    void finishSegment(const std::string &partial, const std::string &path)
    {
        if (::rename(partial.c_str(), path.c_str()) != 0) {
            const int error = errno;
            ::unlink(partial.c_str());
            throw CatalogueError::make(Code::writeFailed, systemText(error));
        }
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }

    std::vector<bool> liveTracks(MDB_txn *txn, std::size_t &count) const
    {
        std::vector<bool> live(metaNumber(txn, "next", 1) + 1, false);
        count = 0;
        MDB_cursor *cursor;
        check(mdb_cursor_open(txn, tracks, &cursor), Code::unreadable);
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
        mdb_cursor_close(cursor);
        if (rc != MDB_NOTFOUND)
            check(rc, Code::unreadable);
        return live;
    }

    // Merges the index files [first, last) of the manifest into one, leaving out the postings of
    // removed tracks and the keys common to very many tracks, in one transaction.
    void merge(std::size_t first, std::size_t last)
    {
        Transaction txn(env, true);
        std::vector<SegmentEntry> entries = manifest(txn.get());
        last = std::min(last, entries.size());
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
                std::sort(list.begin(), list.end());
                list.erase(std::unique(list.begin(), list.end()), list.end());
                std::size_t tracksHere = 0;
                for (std::size_t i = 0; i < list.size(); ++i)
                    tracksHere += i == 0 || list[i].first != list[i - 1].first ? 1 : 0;
                if (tracksHere > common)
                    continue;
                writer.key(hash, list);
            }
            summary = writer.finish();
        } catch (const std::system_error &error) {
            throw CatalogueError::make(Code::writeFailed, systemText(error.code().value()));
        }
        finishSegment(partial, path);
        std::vector<std::uint32_t> replaced;
        for (std::size_t i = first; i < last; ++i)
            replaced.push_back(entries[i].id);
        entries.erase(entries.begin() + std::ptrdiff_t(first), entries.begin() + std::ptrdiff_t(last));
        entries.insert(entries.begin() + std::ptrdiff_t(first), SegmentEntry { id, summary.checksum, summary.bytes, summary.postings });
        putManifest(txn.get(), entries);
        if (entries.size() == 1)
            putMeta(txn.get(), "stale", 0);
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

    void removeNumber(MDB_txn *txn, std::uint32_t number)
    {
        if (auto r = record(txn, number)) {
            MDB_val pathKey = valueOf(r->path.data(), r->path.size());
            mdb_del(txn, paths, &pathKey, nullptr);
        }
        MDB_val key = valueOf(&number, sizeof number);
        const int rc = mdb_del(txn, tracks, &key, nullptr);
        if (rc != 0 && rc != MDB_NOTFOUND)
            throw CatalogueError::make(Code::writeFailed, writeFailureText(folder, rc));
        // Its postings stay in the index files until the next merge leaves them out.
        putMeta(txn, "stale", 1);
    }

    // Index files in the folder that no manifest names: left by a writer killed between writing
    // a file and committing it.
    void removeStrayFiles(MDB_txn *txn)
    {
        std::vector<SegmentEntry> entries = manifest(txn);
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("index-", 0) != 0)
                continue;
            bool named = false;
            for (const SegmentEntry &e : entries)
                named = named || name == segmentName(e.id);
            if (!named)
                fs::remove(entry.path(), ec);
        }
    }
};

std::string Catalogue::defaultPath()
{
    if (const char *explicitPath = std::getenv("MURVANE_CATALOGUE"); explicitPath && *explicitPath)
        return explicitPath;
    if (const char *data = std::getenv("XDG_DATA_HOME"); data && *data && fs::path(data).is_absolute())
        return (fs::path(data) / "murvane" / "catalogue").string();
    const char *home = std::getenv("HOME");
    return (fs::path(home && *home ? home : "/") / ".local" / "share" / "murvane" / "catalogue").string();
}

std::shared_ptr<Catalogue> Catalogue::open(const std::string &folder, Mode mode, std::chrono::milliseconds lockWait)
{
    auto state = std::make_unique<State>();
    state->folder = fs::absolute(folder).lexically_normal().string();
    state->mode = mode;
    const fs::path dir(state->folder);
    const std::string dataFile = (dir / "data.mdb").string();
    struct stat st {};
    if (mode == Mode::read) {
        if (::stat(state->folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            if (errno == EACCES)
                throw CatalogueError::make(Code::unreadable, state->folder + ": permission denied");
            throw CatalogueError::make(Code::missing, state->folder);
        }
        if (::stat(dataFile.c_str(), &st) != 0) {
            if (errno == EACCES)
                throw CatalogueError::make(Code::unreadable, state->folder + ": permission denied");
            throw CatalogueError::make(Code::missing, state->folder);
        }
        if (::access(dataFile.c_str(), R_OK) != 0)
            throw CatalogueError::make(Code::unreadable, state->folder + ": permission denied");
    } else {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (!fs::is_directory(dir, ec))
            throw CatalogueError::make(Code::writeFailed, state->folder + ": " + (ec ? systemText(ec.value()) : "not a folder"));
        // One writer at a time; LMDB's own writer lock would wait for ever.
        const std::string lockPath = (dir / "writer.lock").string();
        state->lockFile = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (state->lockFile < 0)
            throw CatalogueError::make(Code::writeFailed, state->folder + ": " + systemText(errno));
        const auto deadline = std::chrono::steady_clock::now() + lockWait;
        while (::flock(state->lockFile, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
                throw CatalogueError::make(Code::locked, state->folder);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A damaged store must be found before anything is written to it: writing over a broken
        // page can crash LMDB or lose what is still readable.
        if (fs::exists(dataFile, ec))
            if (const auto problem = verify(state->folder, true))
                throw CatalogueError::make(Code::damaged, *problem);
    }

    const Code failure = mode == Mode::read ? Code::unreadable : Code::writeFailed;
    check(mdb_env_create(&state->env), failure);
    mdb_env_set_maxdbs(state->env, 8);
    mdb_env_set_maxreaders(state->env, 1024);
    mdb_env_set_mapsize(state->env, kMapBytes);
    // NOTLS: a read transaction belongs to the request, not to the thread.
    unsigned flags = MDB_NOTLS | (mode == Mode::read ? MDB_RDONLY : 0u);
    // A folder this process cannot write to can have no writer (LMDB's lock file could not be
    // written either): read it without the lock file then, and only then.
    if (mode == Mode::read && ::access(state->folder.c_str(), W_OK) != 0)
        flags |= MDB_NOLOCK;
    int rc = mdb_env_open(state->env, state->folder.c_str(), flags, 0644);
    if (rc != 0) {
        const std::string why = state->folder + ": " + (rc > 0 ? systemText(rc) : lmdbText(rc));
        throw CatalogueError::make(rc == ENOENT ? Code::missing : (rc == EAGAIN ? Code::locked : failure), why);
    }
    // Reader slots of processes that died (a check that crashed, a killed query) would keep old
    // pages from being reused.
    if (mode == Mode::write) {
        int dead = 0;
        mdb_reader_check(state->env, &dead);
    }

    {
        Transaction txn(state->env, mode == Mode::write);
        const unsigned create = mode == Mode::write ? MDB_CREATE : 0u;
        auto openDb = [&](const char *name, unsigned extra, MDB_dbi &dbi) {
            const int r = mdb_dbi_open(txn.get(), name, create | extra, &dbi);
            if (r != 0)
                throw CatalogueError::make(r == MDB_NOTFOUND ? Code::unreadable : failure,
                    state->folder + ": " + (r == MDB_NOTFOUND ? std::string("not a catalogue") : lmdbText(r)));
        };
        openDb("meta", 0, state->meta);
        const std::uint32_t store = state->metaNumber(txn.get(), "store", 0);
        const std::uint32_t analysis = state->metaNumber(txn.get(), "analysis", 0);
        if (store != 0 && (store != kStoreVersion || analysis != Fingerprint::kAnalysisVersion))
            throw CatalogueError::make(Code::outdated, state->folder);
        openDb("tracks", MDB_INTEGERKEY, state->tracks);
        openDb("paths", 0, state->paths);
        if (store == 0 && mode == Mode::write) {
            state->putMeta(txn.get(), "store", kStoreVersion);
            state->putMeta(txn.get(), "analysis", Fingerprint::kAnalysisVersion);
            state->putMeta(txn.get(), "next", 1);
        } else if (store == 0) {
            throw CatalogueError::make(Code::unreadable, state->folder + ": not a catalogue");
        }
        if (mode == Mode::write)
            state->removeStrayFiles(txn.get());
        // Database handles opened in a transaction survive only when it commits, also a reading one.
        txn.commit();
    }
    state->openedForWriting = mode == Mode::write;
    return std::shared_ptr<Catalogue>(new Catalogue(std::move(state)));
}

Catalogue::Catalogue(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

Catalogue::~Catalogue() = default;

const std::string &Catalogue::folder() const noexcept { return m_state->folder; }

std::string Catalogue::artworkFolder() const { return (fs::path(m_state->folder) / "artwork").string(); }

CatalogueAnswer Catalogue::match(const Signature &signature) const { return match(signature, nullptr); }

CatalogueAnswer Catalogue::match(const Signature &signature, MatchTrace *trace) const
{
    for (int attempt = 0;; ++attempt) {
        Transaction txn(m_state->env, false);
        std::vector<std::shared_ptr<const PostingSegment::Mapped>> segments;
        try {
            segments = m_state->segments(m_state->manifest(txn.get()));
        } catch (const std::system_error &error) {
            // Merged away after this transaction began: the next one names the merged file.
            if (error.code().value() == ENOENT && attempt < 5)
                continue;
            throw CatalogueError::make(Code::unreadable, systemText(error.code().value()));
        }

        std::vector<std::pair<const std::uint8_t *, const std::uint8_t *>> touched;
        auto ask = [&](Landmarks::Hypotheses hypotheses) {
            std::vector<Landmarks::Probe> probes = Landmarks::forQuery(signature.peaks(), hypotheses);
            // In key order: each distinct key is read once for all the anchors that ask for it.
            std::sort(probes.begin(), probes.end(), [](const Landmarks::Probe &a, const Landmarks::Probe &b) {
                return a.hash != b.hash ? a.hash < b.hash : a.frame < b.frame;
            });
            std::vector<LandmarkScorer::Hit> hits;
            LandmarkScorer::Totals totals;
            totals.probes = probes.size();
            for (std::size_t first = 0; first < probes.size();) {
                std::size_t last = first + 1;
                while (last < probes.size() && probes[last].hash == probes[first].hash)
                    ++last;
                for (const auto &segment : segments) {
                    const auto list = segment->list(probes[first].hash);
                    if (list.empty())
                        continue;
                    if (trace)
                        touched.emplace_back(list.data(), list.data() + list.size());
                    PostingSegment::decode(list, [&](std::uint32_t track, std::uint32_t frame) {
                        for (std::size_t k = first; k < last; ++k)
                            hits.push_back(LandmarkScorer::Hit { track, frame, probes[k].frame });
                    });
                }
                first = last;
            }
            totals.hits = hits.size();
            if (trace) {
                trace->probes += totals.probes;
                trace->hits += totals.hits;
            }
            return LandmarkScorer::rank(hits, totals, kAnswerLimit + 4);
        };

        CatalogueMatch answer;
        auto collect = [&](const std::vector<LandmarkScorer::Candidate> &candidates) {
            for (const LandmarkScorer::Candidate &c : candidates) {
                if (c.confidence < kMinimumConfidence || answer.mediaItems.size() >= kAnswerLimit)
                    continue;
                // A track removed after its postings were written is no longer part of an answer.
                const std::optional<TrackRecord> record = m_state->record(txn.get(), c.track);
                if (!record)
                    continue;
                MatchedMediaItem item;
                // An empty tag is an absent one, so that the engine's "Unknown artist" shows.
                if (!record->title.empty())
                    item.title = record->title;
                if (!record->artist.empty())
                    item.artist = record->artist;
                if (!record->album.empty())
                    item.album = record->album;
                if (!record->isrc.empty())
                    item.isrc = record->isrc;
                if (!record->artworkPath.empty())
                    item.artworkURL = fileURL(record->artworkPath);
                item.shazamID = record->catalogueID;
                item.path = record->path;
                item.matchOffset = std::max(0.0, c.offsetFrames * Fingerprint::kFrameSeconds);
                item.confidence = c.confidence;
                item.timeScale = c.scale;
                answer.mediaItems.push_back(std::move(item));
            }
        };
        // The plain keys first: an unchanged recording is found with a ninth of the lookups, and
        // the scaled hypotheses are asked only when they find nothing.
        collect(ask(Landmarks::Hypotheses::plain));
        if (answer.mediaItems.empty()) {
            if (trace)
                trace->scaled = true;
            collect(ask(Landmarks::Hypotheses::scaled));
        }
        if (trace) {
            std::vector<std::uintptr_t> pages;
            for (const auto &[begin, end] : touched)
                for (auto page = std::uintptr_t(begin) >> 12; page <= (std::uintptr_t(end - 1) >> 12); ++page)
                    pages.push_back(page);
            std::sort(pages.begin(), pages.end());
            trace->pagesTouched += std::size_t(std::unique(pages.begin(), pages.end()) - pages.begin());
        }
        if (answer.mediaItems.empty())
            return std::nullopt;
        return answer;
    }
}

std::vector<TrackRecord> Catalogue::tracks() const
{
    Transaction txn(m_state->env, false);
    MDB_cursor *cursor;
    check(mdb_cursor_open(txn.get(), m_state->tracks, &cursor), Code::unreadable);
    std::vector<TrackRecord> out;
    MDB_val key, value;
    int rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST);
    try {
        while (rc == 0) {
            std::uint32_t number;
            if (key.mv_size != 4)
                throw CatalogueError::make(Code::damaged, "track key");
            std::memcpy(&number, key.mv_data, 4);
            out.push_back(decodeRecord(number, value));
            rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT);
        }
    } catch (...) {
        mdb_cursor_close(cursor);
        throw;
    }
    mdb_cursor_close(cursor);
    if (rc != MDB_NOTFOUND)
        check(rc, Code::unreadable);
    return out;
}

std::optional<TrackRecord> Catalogue::trackForPath(const std::string &path) const
{
    Transaction txn(m_state->env, false);
    const auto number = m_state->numberForPath(txn.get(), path);
    if (!number)
        return std::nullopt;
    return m_state->record(txn.get(), *number);
}

CatalogueStats Catalogue::stats() const
{
    CatalogueStats stats;
    for (const TrackRecord &r : tracks()) {
        ++stats.tracks;
        stats.audioSeconds += r.durationSeconds;
        stats.landmarks += r.landmarkCount;
    }
    std::vector<SegmentEntry> entries;
    {
        Transaction txn(m_state->env, false);
        entries = m_state->manifest(txn.get());
    }
    // What the store takes on disk, as `du` counts it: allocated blocks, free pages included.
    auto onDisk = [](const std::string &path) -> std::uint64_t {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_blocks) * 512 : 0;
    };
    stats.indexBytes = onDisk((fs::path(m_state->folder) / "data.mdb").string());
    for (const SegmentEntry &e : entries) {
        stats.indexBytes += onDisk(m_state->pathOf(e.id));
        stats.postings += e.postings;
    }
    stats.indexFiles = entries.size();
    return stats;
}

std::vector<std::uint32_t> Catalogue::add(const std::vector<std::pair<TrackRecord, std::vector<Landmark>>> &tracks)
{
    if (m_state->mode != Mode::write)
        throw CatalogueError::make(Code::writeFailed, "the catalogue was opened for reading");
    std::vector<std::uint32_t> numbers;
    std::string written;
    {
        Transaction txn(m_state->env, true);
        std::uint32_t next = m_state->metaNumber(txn.get(), "next", 1);
        std::vector<PostingSegment::Posting> postings;
        for (const auto &[given, landmarks] : tracks) {
            if (next > kMaximumTrackNumber)
                throw CatalogueError::make(Code::writeFailed, "the catalogue is full");
            if (auto old = m_state->numberForPath(txn.get(), given.path))
                m_state->removeNumber(txn.get(), *old);
            TrackRecord record = given;
            record.number = next++;
            record.landmarkCount = std::uint32_t(landmarks.size());
            const std::string bytes = encodeRecord(record);
            MDB_val key = valueOf(&record.number, 4);
            MDB_val value = valueOf(bytes.data(), bytes.size());
            m_state->putChecked(txn.get(), m_state->tracks, key, value);
            MDB_val pathKey = valueOf(record.path.data(), record.path.size());
            MDB_val pathValue = valueOf(&record.number, 4);
            m_state->putChecked(txn.get(), m_state->paths, pathKey, pathValue);
            for (const Landmark &landmark : landmarks)
                postings.push_back(PostingSegment::Posting { landmark.hash, record.number, landmark.frame });
            numbers.push_back(record.number);
        }
        m_state->putMeta(txn.get(), "next", next);
        std::vector<SegmentEntry> entries = m_state->manifest(txn.get());
        if (!postings.empty()) {
            const SegmentEntry entry = m_state->writeSegment(txn.get(), std::move(postings));
            written = m_state->pathOf(entry.id);
            entries.push_back(entry);
            m_state->putManifest(txn.get(), entries);
        }
        try {
            txn.commit();
        } catch (const AudioError &error) {
            if (!written.empty())
                ::unlink(written.c_str());
            throw;
        }
    }
    // Keep few index files: merge the newest ones while the newest is not much smaller than the
    // one before it (each posting is rewritten about log2 of the additions times).
    for (;;) {
        std::vector<SegmentEntry> entries;
        {
            Transaction txn(m_state->env, false);
            entries = m_state->manifest(txn.get());
        }
        const std::size_t n = entries.size();
        if (n < 2)
            break;
        if (n > kMaximumSegments) {
            m_state->merge(0, n);
            break;
        }
        if (entries[n - 1].bytes * kMergeRatio < entries[n - 2].bytes)
            break;
        m_state->merge(n - 2, n);
    }
    return numbers;
}

void Catalogue::compact()
{
    if (m_state->mode != Mode::write)
        throw CatalogueError::make(Code::writeFailed, "the catalogue was opened for reading");
    std::size_t n = 0;
    {
        Transaction txn(m_state->env, false);
        n = m_state->manifest(txn.get()).size();
    }
    if (n > 0)
        m_state->merge(0, n);
}

bool Catalogue::removePath(const std::string &path)
{
    if (m_state->mode != Mode::write)
        throw CatalogueError::make(Code::writeFailed, "the catalogue was opened for reading");
    Transaction txn(m_state->env, true);
    const auto number = m_state->numberForPath(txn.get(), path);
    if (!number)
        return false;
    std::optional<TrackRecord> record = m_state->record(txn.get(), *number);
    m_state->removeNumber(txn.get(), *number);
    txn.commit();
    if (record && !record->artworkPath.empty()) {
        std::error_code ec;
        fs::remove(record->artworkPath, ec);
    }
    return true;
}

namespace {

// Runs `work` in a child process with a pipe to it; what the child wrote, and how it ended.
struct ChildResult {
    std::string output;
    bool crashed = false;
    int signal = 0;
    int status = 0;
};

ChildResult inChild(const std::function<int(int fd)> &work)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw CatalogueError::make(Code::unreadable, std::string("cannot check the catalogue: ") + std::strerror(errno));
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw CatalogueError::make(Code::unreadable, std::string("cannot check the catalogue: ") + std::strerror(error));
    }
    if (pid == 0) {
        ::close(fds[0]);
        // A crash of the check is its answer, not something to dump core for.
        ::signal(SIGPIPE, SIG_IGN);
        int status = 2;
        try {
            status = work(fds[1]);
        } catch (...) {
        }
        ::_exit(status);
    }
    ::close(fds[1]);
    ChildResult result;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.output.append(buffer, std::size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        result.crashed = true;
        result.signal = WTERMSIG(status);
    } else {
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 2;
    }
    return result;
}

void writeAll(int fd, const std::string &text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += std::size_t(n);
    }
}

// An LMDB environment opened read-only for a check, in the child.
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
        mdb_env_set_maxdbs(env, 8);
        mdb_env_set_mapsize(env, kMapBytes);
        unsigned flags = MDB_RDONLY | MDB_NOTLS;
        if (::access(folder.c_str(), W_OK) != 0)
            flags |= MDB_NOLOCK;
        rc = mdb_env_open(env, folder.c_str(), flags, 0644);
        if (rc != 0)
            return rc;
        return mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
    }
    // Every entry of a database, through a cursor; f(key, value) returns an error text or empty.
    std::string walk(MDB_dbi dbi, const std::function<std::string(const MDB_val &, const MDB_val &)> &f)
    {
        MDB_cursor *cursor;
        int rc = mdb_cursor_open(txn, dbi, &cursor);
        if (rc != 0)
            return lmdbText(rc);
        MDB_val key, value;
        std::string problem;
        rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST);
        while (rc == 0 && problem.empty()) {
            problem = f(key, value);
            rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT);
        }
        mdb_cursor_close(cursor);
        if (problem.empty() && rc != MDB_NOTFOUND && rc != 0)
            problem = lmdbText(rc);
        return problem;
    }
};

std::string checkStore(const std::string &folder, bool indexFiles)
{
    CheckEnv check;
    if (const int rc = check.open(folder); rc != 0)
        return rc == MDB_INVALID || rc == MDB_CORRUPTED || rc == MDB_VERSION_MISMATCH ? "its header is damaged (" + lmdbText(rc) + ")"
                                                                                     : std::string();
    auto nothing = [](const MDB_val &, const MDB_val &) { return std::string(); };
    // The free-page list and the list of databases: a writer follows both.
    if (std::string p = check.walk(0, nothing); !p.empty())
        return "its free-page list is damaged (" + p + ")";
    MDB_dbi main, meta, tracks, paths;
    if (const int rc = mdb_dbi_open(check.txn, nullptr, 0, &main); rc != 0)
        return "its table of contents is damaged (" + lmdbText(rc) + ")";
    if (std::string p = check.walk(main, nothing); !p.empty())
        return "its table of contents is damaged (" + p + ")";
    if (mdb_dbi_open(check.txn, "meta", 0, &meta) != 0 || mdb_dbi_open(check.txn, "tracks", MDB_INTEGERKEY, &tracks) != 0
        || mdb_dbi_open(check.txn, "paths", 0, &paths) != 0)
        return std::string(); // not a catalogue, or an empty one: open() says which
    std::uint32_t store = 0;
    if (std::string p = check.walk(meta,
            [&](const MDB_val &k, const MDB_val &v) {
                if (k.mv_size == 5 && std::memcmp(k.mv_data, "store", 5) == 0 && v.mv_size == 4)
                    std::memcpy(&store, v.mv_data, 4);
                return std::string();
            });
        !p.empty())
        return "its header is damaged (" + p + ")";
    if (store != kStoreVersion)
        return std::string(); // refused as outdated by open()
    if (std::string p = check.walk(tracks,
            [](const MDB_val &k, const MDB_val &v) {
                std::uint32_t number = 0;
                if (k.mv_size != 4)
                    return std::string("a track key");
                std::memcpy(&number, k.mv_data, 4);
                try {
                    decodeRecord(number, v);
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
    Catalogue::State reader;
    reader.folder = folder;
    reader.meta = meta;
    std::vector<SegmentEntry> entries;
    try {
        entries = reader.manifest(check.txn);
    } catch (const std::exception &) {
        return "the list of its index files is damaged";
    }
    if (!indexFiles)
        return std::string();
    for (const SegmentEntry &e : entries) {
        try {
            const auto mapped = PostingSegment::Mapped::open(reader.pathOf(e.id), Landmarks::kHashBits, e.bytes);
            if (!mapped->verify(e.checksum))
                return "index file " + segmentName(e.id) + " is damaged";
        } catch (const std::system_error &error) {
            return "index file " + segmentName(e.id) + ": " + systemText(error.code().value());
        } catch (const std::exception &) {
            return "index file " + segmentName(e.id) + " is damaged";
        }
    }
    return std::string();
}

} // namespace

std::optional<std::string> Catalogue::verify(const std::string &folder, bool indexFiles)
{
    const std::string dir = fs::absolute(folder).lexically_normal().string();
    if (!indexFiles && knownChecked(dir))
        return std::nullopt;
    const ChildResult result = inChild([&](int fd) {
        const std::string problem = checkStore(dir, indexFiles);
        writeAll(fd, problem);
        return problem.empty() ? 0 : 1;
    });
    if (result.crashed)
        return dir + ": its structure is damaged (reading it stopped with signal " + std::to_string(result.signal) + ")";
    if (result.status == 0)
        return std::nullopt;
    return dir + ": " + (result.output.empty() ? std::string("it cannot be read through") : result.output);
}

std::vector<std::string> Catalogue::storedPaths(const std::string &folder)
{
    const std::string dir = fs::absolute(folder).lexically_normal().string();
    const ChildResult result = inChild([&](int fd) {
        CheckEnv check;
        if (check.open(dir) != 0)
            return 1;
        MDB_dbi paths, tracks;
        // Each path as soon as it is read: what a crash further on leaves is still had.
        if (mdb_dbi_open(check.txn, "paths", 0, &paths) == 0)
            check.walk(paths, [&](const MDB_val &k, const MDB_val &) {
                writeAll(fd, std::string(static_cast<const char *>(k.mv_data), k.mv_size) + '\0');
                return std::string();
            });
        if (mdb_dbi_open(check.txn, "tracks", MDB_INTEGERKEY, &tracks) == 0)
            check.walk(tracks, [&](const MDB_val &, const MDB_val &v) {
                // The path is the sixth text of a record, in every layout so far.
                Reader in { static_cast<const char *>(v.mv_data), static_cast<const char *>(v.mv_data) + v.mv_size };
                in.number<std::uint32_t>();
                for (int i = 0; i < 5; ++i)
                    in.text();
                const std::string path = in.text();
                if (in.ok && !path.empty())
                    writeAll(fd, path + '\0');
                return std::string();
            });
        return 0;
    });
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < result.output.size(); ++i)
        if (result.output[i] == '\0') {
            std::string path = result.output.substr(start, i - start);
            // Only absolute paths without NUL survive as names of files to read again.
            if (!path.empty() && path[0] == '/')
                out.push_back(std::move(path));
            start = i + 1;
        }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}
