#include "Catalogue.h"

#include "CatalogueError.h"
#include "FingerprintParameters.h"
#include "LandmarkScorer.h"
#include "Landmarks.h"

#include <lmdb.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <unordered_map>

namespace fs = std::filesystem;
using CatalogueError::Code;

namespace {

constexpr std::uint32_t kStoreVersion = 1;
// Address space only: LMDB's file grows with the data, the map just bounds it.
constexpr std::size_t kMapBytes = std::size_t(1) << 38;
constexpr std::size_t kAnswerLimit = 3;
// Items below this confidence are not part of an answer.
constexpr float kMinimumConfidence = 0.4f;
// Index postings: track number and anchor frame, 24 bits each, big-endian so that LMDB's byte
// order sorts them by track.
constexpr std::size_t kPostingBytes = 6;
constexpr std::uint32_t kMaximumTrackNumber = (1u << 24) - 1;
constexpr std::uint32_t kMaximumFrame = (1u << 24) - 1;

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

std::string encodeRecord(const TrackRecord &r)
{
    std::string out;
    putU32(out, 1); // record layout version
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
    if (!in.ok || layout != 1)
        throw CatalogueError::make(Code::unreadable, "damaged track record " + std::to_string(number));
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
        const int rc = mdb_txn_commit(m_txn);
        m_txn = nullptr;
        if (rc != 0)
            throw CatalogueError::make(Code::writeFailed, lmdbText(rc));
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

} // namespace

struct Catalogue::State {
    std::string folder;
    Mode mode = Mode::read;
    MDB_env *env = nullptr;
    MDB_dbi meta = 0, tracks = 0, paths = 0, index = 0;
    int lockFile = -1;

    ~State()
    {
        if (env)
            mdb_env_close(env);
        if (lockFile >= 0)
            ::close(lockFile);
    }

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
            throw CatalogueError::make(Code::unreadable, "damaged path entry");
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
            throw CatalogueError::make(Code::unreadable, "damaged catalogue header");
        std::uint32_t v;
        std::memcpy(&v, value.mv_data, 4);
        return v;
    }

    void putMeta(MDB_txn *txn, const char *name, std::uint32_t v)
    {
        MDB_val key = valueOf(name, std::strlen(name));
        MDB_val value = valueOf(&v, 4);
        check(mdb_put(txn, meta, &key, &value, 0), Code::writeFailed);
    }

    // Deletes the postings of the given tracks with one pass over the index.
    void erasePostings(MDB_txn *txn, const std::vector<std::uint32_t> &numbers)
    {
        if (numbers.empty())
            return;
        MDB_cursor *cursor;
        check(mdb_cursor_open(txn, index, &cursor), Code::writeFailed);
        MDB_val key, value;
        int rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST);
        while (rc == 0) {
            const auto *p = static_cast<const std::uint8_t *>(value.mv_data);
            const std::uint32_t track = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
            if (std::find(numbers.begin(), numbers.end(), track) != numbers.end()) {
                check(mdb_cursor_del(cursor, 0), Code::writeFailed);
                rc = mdb_cursor_get(cursor, &key, &value, MDB_GET_CURRENT);
                if (rc == 0)
                    continue;
                rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT);
                continue;
            }
            rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT);
        }
        mdb_cursor_close(cursor);
        if (rc != MDB_NOTFOUND)
            check(rc, Code::writeFailed);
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
            check(rc, Code::writeFailed);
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
    std::error_code ec;
    if (mode == Mode::read) {
        if (!fs::is_directory(dir, ec))
            throw CatalogueError::make(Code::missing, state->folder);
        if (!fs::exists(dir / "data.mdb", ec))
            throw CatalogueError::make(Code::missing, state->folder);
    } else {
        fs::create_directories(dir, ec);
        if (!fs::is_directory(dir, ec))
            throw CatalogueError::make(Code::writeFailed, "cannot create " + state->folder);
        // One writer at a time; LMDB's own writer lock would wait for ever.
        const std::string lockPath = (dir / "writer.lock").string();
        state->lockFile = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (state->lockFile < 0)
            throw CatalogueError::make(Code::writeFailed, lockPath + ": " + std::strerror(errno));
        const auto deadline = std::chrono::steady_clock::now() + lockWait;
        while (::flock(state->lockFile, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
                throw CatalogueError::make(Code::locked, state->folder);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    const Code failure = mode == Mode::read ? Code::unreadable : Code::writeFailed;
    check(mdb_env_create(&state->env), failure);
    mdb_env_set_maxdbs(state->env, 8);
    mdb_env_set_maxreaders(state->env, 1024);
    mdb_env_set_mapsize(state->env, kMapBytes);
    // NOTLS: a read transaction belongs to the request, not to the thread.
    const unsigned flags = MDB_NOTLS | (mode == Mode::read ? MDB_RDONLY : 0u);
    int rc = mdb_env_open(state->env, state->folder.c_str(), flags, 0644);
    if (rc != 0) {
        const std::string why = state->folder + ": " + lmdbText(rc);
        throw CatalogueError::make(rc == ENOENT ? Code::missing : (rc == EAGAIN ? Code::locked : failure), why);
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
        openDb("tracks", MDB_INTEGERKEY, state->tracks);
        openDb("paths", 0, state->paths);
        openDb("index", MDB_INTEGERKEY | MDB_DUPSORT | MDB_DUPFIXED, state->index);
        const std::uint32_t store = state->metaNumber(txn.get(), "store", 0);
        const std::uint32_t analysis = state->metaNumber(txn.get(), "analysis", 0);
        if (store == 0 && mode == Mode::write) {
            state->putMeta(txn.get(), "store", kStoreVersion);
            state->putMeta(txn.get(), "analysis", Fingerprint::kAnalysisVersion);
            state->putMeta(txn.get(), "next", 1);
        } else if (store != kStoreVersion || analysis != Fingerprint::kAnalysisVersion) {
            throw CatalogueError::make(Code::unreadable,
                state->folder + ": made by another version of the catalogue; remove it and add the files again");
        }
        // Database handles opened in a transaction survive only when it commits, also a reading one.
        txn.commit();
    }
    return std::shared_ptr<Catalogue>(new Catalogue(std::move(state)));
}

Catalogue::Catalogue(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

Catalogue::~Catalogue() = default;

const std::string &Catalogue::folder() const noexcept { return m_state->folder; }

std::string Catalogue::artworkFolder() const { return (fs::path(m_state->folder) / "artwork").string(); }

CatalogueAnswer Catalogue::match(const Signature &signature) const
{
    std::vector<Landmarks::Probe> probes = Landmarks::forQuery(signature.peaks());
    if (probes.empty())
        return std::nullopt;
    // In key order: each distinct key is read once for all the anchors that ask for it, and the
    // cursor walks the tree forward, page after page.
    std::sort(probes.begin(), probes.end(), [](const Landmarks::Probe &a, const Landmarks::Probe &b) {
        return a.hash != b.hash ? a.hash < b.hash : a.frame < b.frame;
    });
    Transaction txn(m_state->env, false);
    MDB_cursor *cursor;
    check(mdb_cursor_open(txn.get(), m_state->index, &cursor), Code::unreadable);
    std::vector<LandmarkScorer::Hit> hits;
    LandmarkScorer::Totals totals;
    totals.probes = probes.size();
    try {
        for (std::size_t first = 0; first < probes.size();) {
            std::size_t last = first + 1;
            while (last < probes.size() && probes[last].hash == probes[first].hash)
                ++last;
            std::uint32_t hash = probes[first].hash;
            MDB_val key = valueOf(&hash, sizeof hash);
            MDB_val value;
            int rc = mdb_cursor_get(cursor, &key, &value, MDB_SET);
            if (rc != MDB_NOTFOUND) {
                check(rc, Code::unreadable);
                // Whole pages of fixed-size postings at a time.
                rc = mdb_cursor_get(cursor, &key, &value, MDB_GET_MULTIPLE);
                while (rc == 0) {
                    if (value.mv_size % kPostingBytes != 0)
                        throw CatalogueError::make(Code::unreadable, "damaged index");
                    const auto *p = static_cast<const std::uint8_t *>(value.mv_data);
                    for (std::size_t i = 0; i < value.mv_size; i += kPostingBytes) {
                        const std::uint32_t track = std::uint32_t(p[i]) << 16 | std::uint32_t(p[i + 1]) << 8 | p[i + 2];
                        const std::uint32_t frame = std::uint32_t(p[i + 3]) << 16 | std::uint32_t(p[i + 4]) << 8 | p[i + 5];
                        for (std::size_t k = first; k < last; ++k)
                            hits.push_back(LandmarkScorer::Hit { track, frame, probes[k].frame });
                    }
                    rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT_MULTIPLE);
                }
                if (rc != MDB_NOTFOUND)
                    check(rc, Code::unreadable);
            }
            first = last;
        }
    } catch (...) {
        mdb_cursor_close(cursor);
        throw;
    }
    mdb_cursor_close(cursor);
    totals.hits = hits.size();

    const auto candidates = LandmarkScorer::rank(hits, totals, kAnswerLimit + 4);
    CatalogueMatch answer;
    for (const LandmarkScorer::Candidate &c : candidates) {
        if (c.confidence < kMinimumConfidence || answer.mediaItems.size() >= kAnswerLimit)
            continue;
        // A track removed after its postings were read is no longer part of an answer.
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
    if (answer.mediaItems.empty())
        return std::nullopt;
    return answer;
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
    std::error_code ec;
    const auto size = fs::file_size(fs::path(m_state->folder) / "data.mdb", ec);
    stats.indexBytes = ec ? 0 : size;
    return stats;
}

std::vector<std::uint32_t> Catalogue::add(const std::vector<std::pair<TrackRecord, std::vector<Landmark>>> &tracks)
{
    if (m_state->mode != Mode::write)
        throw CatalogueError::make(Code::writeFailed, "the catalogue was opened for reading");
    Transaction txn(m_state->env, true);
    std::uint32_t next = m_state->metaNumber(txn.get(), "next", 1);
    std::vector<std::uint32_t> numbers;
    std::vector<std::uint32_t> replaced;
    struct Posting {
        std::uint32_t hash, track, frame;
        auto operator<=>(const Posting &) const = default;
    };
    std::vector<Posting> postings;
    for (const auto &[given, landmarks] : tracks) {
        if (next > kMaximumTrackNumber)
            throw CatalogueError::make(Code::writeFailed, "the catalogue is full");
        if (auto old = m_state->numberForPath(txn.get(), given.path)) {
            m_state->removeNumber(txn.get(), *old);
            replaced.push_back(*old);
        }
        TrackRecord record = given;
        record.number = next++;
        record.landmarkCount = std::uint32_t(landmarks.size());
        const std::string bytes = encodeRecord(record);
        MDB_val key = valueOf(&record.number, 4);
        MDB_val value = valueOf(bytes.data(), bytes.size());
        check(mdb_put(txn.get(), m_state->tracks, &key, &value, 0), Code::writeFailed);
        MDB_val pathKey = valueOf(record.path.data(), record.path.size());
        MDB_val pathValue = valueOf(&record.number, 4);
        check(mdb_put(txn.get(), m_state->paths, &pathKey, &pathValue, 0), Code::writeFailed);

        for (const Landmark &landmark : landmarks)
            postings.push_back(Posting { landmark.hash, record.number, std::min(landmark.frame, kMaximumFrame) });
        numbers.push_back(record.number);
    }
    // All postings of the batch in key order: the writer walks the index once, page after page,
    // instead of jumping across the whole tree for every track.
    std::sort(postings.begin(), postings.end());
    postings.erase(std::unique(postings.begin(), postings.end()), postings.end());
    MDB_cursor *cursor;
    check(mdb_cursor_open(txn.get(), m_state->index, &cursor), Code::writeFailed);
    for (const Posting &p : postings) {
        const std::uint8_t bytes[kPostingBytes] = { std::uint8_t(p.track >> 16), std::uint8_t(p.track >> 8), std::uint8_t(p.track),
            std::uint8_t(p.frame >> 16), std::uint8_t(p.frame >> 8), std::uint8_t(p.frame) };
        MDB_val hashKey = valueOf(&p.hash, 4);
        MDB_val postingValue = valueOf(bytes, kPostingBytes);
        const int rc = mdb_cursor_put(cursor, &hashKey, &postingValue, MDB_NODUPDATA);
        if (rc != 0 && rc != MDB_KEYEXIST) {
            mdb_cursor_close(cursor);
            check(rc, Code::writeFailed);
        }
    }
    mdb_cursor_close(cursor);
    m_state->erasePostings(txn.get(), replaced);
    m_state->putMeta(txn.get(), "next", next);
    txn.commit();
    return numbers;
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
    m_state->erasePostings(txn.get(), { *number });
    txn.commit();
    if (record && !record->artworkPath.empty()) {
        std::error_code ec;
        fs::remove(record->artworkPath, ec);
    }
    return true;
}
