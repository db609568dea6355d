#include "Catalogue.h"

#include "CatalogueError.h"
#include "CatalogueState.h"
#include "CheckedStamp.h"
#include "ChildProcess.h"
#include "FingerprintParameters.h"
#include "LandmarkScorer.h"
#include "Landmarks.h"
#include "Lmdb.h"
#include "StoreCheck.h"
#include "StoreErrorText.h"
#include "StoreLayout.h"
#include "TrackRecordCodec.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;
using CatalogueError::Code;

namespace {

constexpr std::size_t kAnswerLimit = 3;
// Items below this confidence are not part of an answer.
constexpr float kMinimumConfidence = 0.4f;
constexpr std::uint32_t kMaximumTrackNumber = (1u << 30) - 1;
// Older index files are merged into one when the newest one is at least this share of the size
// of the one before it, so that a run of many small additions keeps few files.
constexpr std::uint64_t kMergeRatio = 2;
constexpr std::size_t kMaximumSegments = 12;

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

} // namespace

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
    const std::string dataFile = (dir / StoreLayout::kDataFile).string();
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
        // LMDB takes an empty file for a new store, which it may not make here ("Bad file
        // descriptor"); a writer makes it anew.
        if (st.st_size == 0)
            throw CatalogueError::make(Code::unreadable,
                state->folder + ": the catalogue is empty or damaged (its " + StoreLayout::kDataFile
                    + " holds nothing); 'murvane-catalogue add' over your music makes it again");
    } else {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (!fs::is_directory(dir, ec))
            throw CatalogueError::make(Code::writeFailed, state->folder + ": " + (ec ? StoreErrorText::ofSystem(ec.value()) : "not a folder"));
        // One writer at a time; LMDB's own writer lock would wait for ever.
        const std::string lockPath = (dir / StoreLayout::kWriterLock).string();
        state->lockFile = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (state->lockFile < 0)
            throw CatalogueError::make(Code::writeFailed, state->folder + ": " + StoreErrorText::ofSystem(errno));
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
    Lmdb::check(mdb_env_create(&state->env), failure);
    mdb_env_set_maxdbs(state->env, StoreLayout::kMaximumTables);
    mdb_env_set_maxreaders(state->env, 1024);
    mdb_env_set_mapsize(state->env, StoreLayout::kMapBytes);
    // NOTLS: a read transaction belongs to the request, not to the thread.
    unsigned flags = MDB_NOTLS | (mode == Mode::read ? MDB_RDONLY : 0u);
    // A folder this process cannot write to can have no writer (LMDB's lock file could not be
    // written either): read it without the lock file then, and only then.
    if (mode == Mode::read && ::access(state->folder.c_str(), W_OK) != 0)
        flags |= MDB_NOLOCK;
    int rc = mdb_env_open(state->env, state->folder.c_str(), flags, 0644);
    if (rc != 0) {
        const std::string why = state->folder + ": " + (rc > 0 ? StoreErrorText::ofSystem(rc) : StoreErrorText::ofLmdb(rc));
        throw CatalogueError::make(rc == ENOENT ? Code::missing : (rc == EAGAIN ? Code::locked : failure), why);
    }
    // Reader slots of processes that died (a check that crashed, a killed query) would keep old
    // pages from being reused.
    if (mode == Mode::write) {
        int dead = 0;
        mdb_reader_check(state->env, &dead);
    }

    {
        Lmdb::Transaction txn(state->env, mode == Mode::write);
        // The tables are made only in a new store, one whose table of contents is empty: a
        // catalogue's tables are made in one transaction, so a store that lacks some of them is
        // damaged, and making them afresh would lose every track it holds.
        MDB_dbi main;
        Lmdb::check(mdb_dbi_open(txn.get(), nullptr, 0, &main), failure);
        MDB_stat contents {};
        Lmdb::check(mdb_stat(txn.get(), main, &contents), failure);
        const bool fresh = contents.ms_entries == 0;
        const unsigned create = mode == Mode::write && fresh ? MDB_CREATE : 0u;
        auto openDb = [&](const char *name, unsigned extra, MDB_dbi &dbi) {
            const int r = mdb_dbi_open(txn.get(), name, create | extra, &dbi);
            if (r != 0 && r != MDB_NOTFOUND)
                throw CatalogueError::make(failure, state->folder + ": " + StoreErrorText::ofLmdb(r));
            return r == 0;
        };
        const bool hasMeta = openDb(StoreLayout::kMetaTable, 0, state->meta);
        const bool hasTracks = openDb(StoreLayout::kTracksTable, MDB_INTEGERKEY, state->tracks);
        const bool hasPaths = openDb(StoreLayout::kPathsTable, 0, state->paths);
        if (!hasMeta && !hasTracks && !hasPaths)
            throw CatalogueError::make(Code::unreadable, state->folder + ": not a catalogue");
        if (!hasMeta || !hasTracks || !hasPaths)
            throw CatalogueError::make(Code::damaged, state->folder + ": its table of contents is damaged");
        const std::uint32_t store = state->metaNumber(txn.get(), "store", 0);
        const std::uint32_t analysis = state->metaNumber(txn.get(), "analysis", 0);
        if (store != 0 && (store != StoreLayout::kStoreVersion || analysis != Fingerprint::kAnalysisVersion))
            throw CatalogueError::make(Code::outdated, state->folder);
        if (store == 0 && fresh) {
            state->putMeta(txn.get(), "store", StoreLayout::kStoreVersion);
            state->putMeta(txn.get(), "analysis", Fingerprint::kAnalysisVersion);
            state->putMeta(txn.get(), "next", 1);
        } else if (store == 0) {
            throw CatalogueError::make(Code::damaged, state->folder + ": its header is damaged (no version)");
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

std::string Catalogue::artworkFolder() const { return (fs::path(m_state->folder) / StoreLayout::kArtworkFolder).string(); }

CatalogueAnswer Catalogue::match(const Signature &signature) const { return match(signature, nullptr); }

CatalogueAnswer Catalogue::match(const Signature &signature, MatchTrace *trace) const
{
    for (int attempt = 0;; ++attempt) {
        Lmdb::Transaction txn(m_state->env, false);
        std::vector<std::shared_ptr<const PostingSegment::Mapped>> segments;
        try {
            segments = m_state->segments(m_state->manifest(txn.get()));
        } catch (const std::system_error &error) {
            // Merged away after this transaction began: the next one names the merged file.
            if (error.code().value() == ENOENT && attempt < 5)
                continue;
            throw CatalogueError::make(Code::unreadable, StoreErrorText::ofSystem(error.code().value()));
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

std::size_t Catalogue::trackCount() const
{
    Lmdb::Transaction txn(m_state->env, false);
    MDB_stat table {};
    Lmdb::check(mdb_stat(txn.get(), m_state->tracks, &table), Code::unreadable);
    return table.ms_entries;
}

std::vector<TrackRecord> Catalogue::tracks() const
{
    Lmdb::Transaction txn(m_state->env, false);
    MDB_cursor *cursor;
    Lmdb::check(mdb_cursor_open(txn.get(), m_state->tracks, &cursor), Code::unreadable);
    std::vector<TrackRecord> out;
    MDB_val key, value;
    int rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST);
    try {
        while (rc == 0) {
            std::uint32_t number;
            if (key.mv_size != 4)
                throw CatalogueError::make(Code::damaged, "track key");
            std::memcpy(&number, key.mv_data, 4);
            out.push_back(TrackRecordCodec::decode(number, value.mv_data, value.mv_size));
            rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT);
        }
    } catch (...) {
        mdb_cursor_close(cursor);
        throw;
    }
    mdb_cursor_close(cursor);
    if (rc != MDB_NOTFOUND)
        Lmdb::check(rc, Code::unreadable);
    return out;
}

std::optional<TrackRecord> Catalogue::trackForPath(const std::string &path) const
{
    Lmdb::Transaction txn(m_state->env, false);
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
    std::vector<SegmentManifest::Entry> entries;
    {
        Lmdb::Transaction txn(m_state->env, false);
        entries = m_state->manifest(txn.get());
    }
    // What the store takes on disk, as `du` counts it: allocated blocks, free pages included.
    auto onDisk = [](const std::string &path) -> std::uint64_t {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_blocks) * 512 : 0;
    };
    stats.indexBytes = onDisk((fs::path(m_state->folder) / StoreLayout::kDataFile).string());
    for (const SegmentManifest::Entry &e : entries) {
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
        Lmdb::Transaction txn(m_state->env, true);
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
            const std::string bytes = TrackRecordCodec::encode(record);
            MDB_val key = Lmdb::value(&record.number, 4);
            MDB_val value = Lmdb::value(bytes.data(), bytes.size());
            m_state->putChecked(txn.get(), m_state->tracks, key, value);
            MDB_val pathKey = Lmdb::value(record.path.data(), record.path.size());
            MDB_val pathValue = Lmdb::value(&record.number, 4);
            m_state->putChecked(txn.get(), m_state->paths, pathKey, pathValue);
            for (const Landmark &landmark : landmarks)
                postings.push_back(PostingSegment::Posting { landmark.hash, record.number, landmark.frame });
            numbers.push_back(record.number);
        }
        m_state->putMeta(txn.get(), "next", next);
        std::vector<SegmentManifest::Entry> entries = m_state->manifest(txn.get());
        if (!postings.empty()) {
            const SegmentManifest::Entry entry = m_state->writeSegment(txn.get(), std::move(postings));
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
        std::vector<SegmentManifest::Entry> entries;
        {
            Lmdb::Transaction txn(m_state->env, false);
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
        Lmdb::Transaction txn(m_state->env, false);
        n = m_state->manifest(txn.get()).size();
    }
    if (n > 0)
        m_state->merge(0, n);
}

bool Catalogue::removePath(const std::string &path)
{
    if (m_state->mode != Mode::write)
        throw CatalogueError::make(Code::writeFailed, "the catalogue was opened for reading");
    Lmdb::Transaction txn(m_state->env, true);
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

std::optional<std::string> Catalogue::verify(const std::string &folder, bool indexFiles)
{
    const std::string dir = fs::absolute(folder).lexically_normal().string();
    if (!indexFiles && CheckedStamp::matches(dir))
        return std::nullopt;
    const ChildProcess::Result result = ChildProcess::run([&](int fd) {
        const StoreCheck::Finding finding = StoreCheck::problem(dir, indexFiles);
        ChildProcess::writeAll(fd, StoreCheck::encode(finding));
        return finding.kind == StoreCheck::Finding::Kind::sound ? 0 : 1;
    });
    if (result.crashed)
        return dir + ": its structure is damaged (reading it stopped with signal " + std::to_string(result.signal) + ")";
    if (result.status == 0)
        return std::nullopt;
    const StoreCheck::Finding finding = StoreCheck::decode(result.output);
    if (finding.kind == StoreCheck::Finding::Kind::unreadable)
        throw CatalogueError::make(Code::unreadable, dir + ": " + finding.text);
    return dir + ": " + (finding.text.empty() ? std::string("it cannot be read through") : finding.text);
}

std::string Catalogue::keepAside(const std::string &folder)
{
    const std::string dir = fs::absolute(folder).lexically_normal().string();
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string lockPath = (fs::path(dir) / StoreLayout::kWriterLock).string();
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0)
        throw CatalogueError::make(Code::writeFailed, dir + ": " + StoreErrorText::ofSystem(errno));
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        throw CatalogueError::make(Code::locked, dir);
    }
    // Two in one second (a rebuild that failed, run again) each keep their own.
    std::string aside = dir + ".old-" + stamp;
    int error = 0;
    for (int n = 2; n < 1000; ++n) {
        // RENAME_NOREPLACE: a folder of that name, made meanwhile, is never replaced; where the
        // file system has no such flag, a plain rename replaces only an empty folder.
        int rc = ::renameat2(AT_FDCWD, dir.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && errno == EINVAL)
            rc = ::rename(dir.c_str(), aside.c_str());
        if (rc == 0) {
            error = 0;
            break;
        }
        error = errno;
        if (error != EEXIST && error != ENOTEMPTY)
            break;
        aside = dir + ".old-" + stamp + "-" + std::to_string(n);
    }
    ::close(lock);
    if (error != 0)
        throw CatalogueError::make(Code::writeFailed, dir + ": " + StoreErrorText::ofSystem(error));
    return aside;
}

std::vector<std::string> Catalogue::storedPaths(const std::string &folder)
{
    const std::string dir = fs::absolute(folder).lexically_normal().string();
    const ChildProcess::Result result = ChildProcess::run([&](int fd) { return StoreCheck::writePaths(dir, fd) ? 0 : 1; });
    std::vector<std::string> found;
    std::size_t start = 0;
    for (std::size_t i = 0; i < result.output.size(); ++i)
        if (result.output[i] == '\0') {
            found.push_back(result.output.substr(start, i - start));
            start = i + 1;
        }
    // Tables that cannot be read through (a damaged header, a table's name, a page): the records
    // are found by their checksums in the file's bytes, which needs no structure.
    if (result.crashed || result.status != 0)
        for (std::string &path : StoreCheck::findPaths(dir))
            found.push_back(std::move(path));
    std::vector<std::string> out;
    for (std::string &path : found)
        // Only absolute paths survive as names of files to read again.
        if (!path.empty() && path[0] == '/')
            out.push_back(std::move(path));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}
