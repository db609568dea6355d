// murvane-catalogue: add, remove, list and match tracks of the embedded catalogue.
#include "Catalogue.h"
#include "CatalogueError.h"
#include "DeepSearch.h"
#include "DeepSearchMatch.h"
#include "DeepSearchVariant.h"
#include "FileIndexer.h"
#include "LocalCatalogueSession.h"
#include "MediaDecoder.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitSkipped = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 3;

const char *kUsage = R"(usage: murvane-catalogue [--catalogue DIR] COMMAND [ARGS...]

Builds and queries the song catalogue Murvane identifies music with.

commands:
  add PATH...      read audio files and folders (recursively) into the catalogue
  remove PATH...   take the tracks read from these files or folders out of it
  list             print every track of the catalogue
  stats            print the catalogue's size
  match FILE...    identify 12 s of each file against the catalogue
  rebuild          make a damaged or outdated catalogue again from the files
                   it lists

options:
  --catalogue DIR  the catalogue folder (default: $MURVANE_CATALOGUE, else
                   $XDG_DATA_HOME/murvane/catalogue)
  --help           this text; COMMAND --help explains one command
)";

const char *kAddHelp = R"(usage: murvane-catalogue [--catalogue DIR] add PATH...

Reads every audio file given, and every audio file inside the folders given
(recursively), into the catalogue, using all processor cores. Title, artist,
album and ISRC come from the file's tags (the file name when it has no title);
embedded cover art is saved beside the catalogue. A file whose path, size and
modification time are unchanged since it was read is skipped. A file that
cannot be decoded is reported by name and left out. On a terminal a progress
line shows files done, hours of audio, speed and time left; otherwise each file
added is named on its own line.

exit status: 0 when every file was handled, 1 when some were left out,
2 for bad arguments, 3 when the catalogue cannot be written.
)";

const char *kRemoveHelp = R"(usage: murvane-catalogue [--catalogue DIR] remove PATH...

Takes out of the catalogue the tracks read from the given files, and from every
file under the given folders. The files themselves are not touched.

exit status: 0 when every path named a track or a folder holding tracks, 1 when
some named none, 2 for bad arguments, 3 when the catalogue cannot be written.
)";

const char *kListHelp = R"(usage: murvane-catalogue [--catalogue DIR] list

Prints one line per track: catalogue identifier, title, artist, album, length
and the file it was read from, separated by tabs.
)";

const char *kStatsHelp = R"(usage: murvane-catalogue [--catalogue DIR] stats

Prints the number of tracks, the hours of audio, the landmarks per second of
audio, the bytes the catalogue takes on disk and the bytes per hour of audio.
)";

const char *kRebuildHelp = R"(usage: murvane-catalogue [--catalogue DIR] rebuild

Makes the catalogue again from the files it lists: for a catalogue that is
damaged or was made by an older version. The old catalogue folder is kept
beside the new one (its name ends in ".old-" and the time) until you remove it.

exit status: 0 when every listed file was read again, 1 when some were left
out (moved or unreadable), 3 when the old catalogue lists nothing readable or
the new one cannot be written.
)";

const char *kMatchHelp = R"(usage: murvane-catalogue [--catalogue DIR] match [--json] [--deep] [--start SECONDS] FILE...

Signs the 12 s window of each file that begins at --start (0 by default) and
prints the catalogue's answer: the best track and every other track heard.
With --deep, when that finds nothing, the window is tried again played at
sixteen tempos and speeds (the deep search's variants, in its order) until one
matches, and the variant that matched is printed.
With --json, one JSON object per line (names and tags that are not UTF-8 have
their invalid bytes replaced):
  {"file": ..., "match": null}
  {"file": ..., "match": {"title", "artist", "shazamID", "matchOffset",
   "confidence", "path"}, "items": [every item in the same form],
   "variant": null or the variant, as "tempo ×1.04"}

exit status: 0 when every file was read (matched or not), 1 when some could not
be read, 2 for bad arguments, 3 when the catalogue cannot be read.
)";

struct Options {
    std::string catalogue;
    std::string command;
    std::vector<std::string> arguments;
    bool help = false;
};

[[noreturn]] void usageError(const std::string &message)
{
    std::cerr << "murvane-catalogue: " << message << "\n" << "Try 'murvane-catalogue --help'.\n";
    std::exit(kExitUsage);
}

std::string describe(const std::exception &error)
{
    if (const auto *audio = dynamic_cast<const AudioError *>(&error)) {
        std::string text = audio->message();
        if (!audio->detail().empty() && text.find(audio->detail()) == std::string::npos)
            text += " (" + audio->detail() + ")";
        return text;
    }
    return error.what();
}

bool isAudioName(const fs::path &path)
{
    static const std::set<std::string> extensions = { ".mp3", ".flac", ".ogg", ".oga", ".opus", ".m4a", ".m4b", ".mp4",
        ".aac", ".wav", ".wave", ".aif", ".aiff", ".aifc", ".caf", ".wma", ".wv", ".ape", ".mka", ".webm", ".mkv", ".mov",
        ".ac3", ".dts", ".amr", ".au", ".snd", ".mpc", ".tta", ".mp2", ".spx", ".3gp" };
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extensions.count(ext) > 0;
}

// Why a path given on the command line cannot be read, in the user's words.
std::string whyNotReadable(const fs::path &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == EACCES ? "permission denied" : errno == ENOENT || errno == ENOTDIR ? "no such file or folder" : std::strerror(errno);
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return "not a regular file";
    return "permission denied";
}

struct Skipped {
    std::string path;
    std::string why;
};

// Files named directly are always tried; inside folders only regular files with an audio file
// name (a FIFO or device there is never opened: reading it could block for ever).
std::vector<std::string> collectFiles(const std::vector<std::string> &paths, std::vector<Skipped> &skipped)
{
    std::vector<std::string> files;
    for (const std::string &given : paths) {
        std::error_code ec;
        const fs::path path = fs::absolute(given).lexically_normal();
        const fs::file_status status = fs::status(path, ec);
        if (fs::is_directory(status)) {
            std::vector<std::string> inside;
            for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
                if (it->is_regular_file(ec) && isAudioName(it->path()))
                    inside.push_back(it->path().lexically_normal().string());
            std::sort(inside.begin(), inside.end());
            files.insert(files.end(), inside.begin(), inside.end());
        } else if (fs::is_regular_file(status) && ::access(path.c_str(), R_OK) == 0) {
            files.push_back(path.string());
        } else {
            skipped.push_back({ given, whyNotReadable(path) });
        }
    }
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

std::int64_t modifiedNanoseconds(const fs::path &path)
{
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    return ec ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

std::string clockText(double seconds)
{
    const long total = long(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

// On a terminal, one line redrawn in place: files done of all, hours of audio, speed and time
// left. Elsewhere (a log, a parent process reading the output) nothing but the lines given.
class Progress {
public:
    explicit Progress(std::size_t total)
        : m_total(total)
        , m_terminal(::isatty(STDERR_FILENO) == 1)
        , m_start(std::chrono::steady_clock::now())
    {
    }

    bool terminal() const noexcept { return m_terminal; }

    void line(const std::string &text)
    {
        std::lock_guard lock(m_mutex);
        if (m_terminal)
            std::fprintf(stderr, "\r\033[K");
        std::fprintf(stderr, "%s\n", text.c_str());
        drawLocked();
    }

    void step(double audioSeconds)
    {
        std::lock_guard lock(m_mutex);
        ++m_done;
        m_audio += audioSeconds;
        drawLocked();
    }

    void finish()
    {
        std::lock_guard lock(m_mutex);
        if (m_terminal)
            std::fprintf(stderr, "\r\033[K");
    }

private:
    void drawLocked()
    {
        if (!m_terminal)
            return;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        const int width = 24;
        const int filled = m_total ? int(width * m_done / m_total) : width;
        std::string bar(std::size_t(filled), '#');
        bar.append(std::size_t(width - filled), ' ');
        std::string left = "--:--";
        if (m_done > 0 && m_done < m_total)
            left = clockText(elapsed / double(m_done) * double(m_total - m_done));
        else if (m_done >= m_total)
            left = "0:00";
        std::fprintf(stderr, "\r\033[K[%s] %zu/%zu files, %.2f h of audio, %.0fx real time, %s left", bar.c_str(), m_done, m_total,
            m_audio / 3600.0, elapsed > 0 ? m_audio / elapsed : 0.0, left.c_str());
        std::fflush(stderr);
    }

    std::mutex m_mutex;
    std::size_t m_total;
    std::size_t m_done = 0;
    double m_audio = 0.0;
    bool m_terminal;
    std::chrono::steady_clock::time_point m_start;
};

// Reads the files into the catalogue; `skipped` were left out before (named already).
int addFiles(const std::string &folder, const std::vector<std::string> &files, std::size_t skippedBefore)
{
    std::shared_ptr<Catalogue> catalogue = Catalogue::open(folder, Catalogue::Mode::write);
    std::vector<std::string> work;
    std::size_t unchanged = 0;
    for (const std::string &file : files) {
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        const auto known = catalogue->trackForPath(file);
        if (known && !ec && known->fileSize == size && known->modifiedNanoseconds == modifiedNanoseconds(file))
            ++unchanged;
        else
            work.push_back(file);
    }

    Progress progress(work.size());
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<IndexedFile> done;
    std::atomic<std::size_t> next { 0 };
    std::atomic<std::size_t> failed { 0 };
    std::size_t finishedWorkers = 0;
    const unsigned workers = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(), unsigned(work.size())));
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w)
        pool.emplace_back([&] {
            for (std::size_t i; (i = next++) < work.size();) {
                try {
                    IndexedFile indexed = indexFile(work[i], catalogue->artworkFolder());
                    progress.step(indexed.decodedSeconds);
                    std::lock_guard lock(mutex);
                    done.push_back(std::move(indexed));
                    ready.notify_one();
                } catch (const std::exception &error) {
                    ++failed;
                    progress.step(0.0);
                    progress.line("skipped " + work[i] + ": " + describe(error));
                }
            }
            std::lock_guard lock(mutex);
            ++finishedWorkers;
            ready.notify_one();
        });

    // One writer: tracks go in small transactions, so an interrupted run keeps what it finished.
    std::size_t added = 0;
    std::string writeError;
    auto lastCommit = std::chrono::steady_clock::now();
    for (;;) {
        std::vector<std::pair<TrackRecord, std::vector<Landmark>>> batch;
        bool last = false;
        {
            std::unique_lock lock(mutex);
            ready.wait_for(lock, std::chrono::milliseconds(500), [&] { return done.size() >= 8 || finishedWorkers == workers; });
            last = finishedWorkers == workers;
            const bool due = std::chrono::steady_clock::now() - lastCommit > std::chrono::seconds(2);
            if (done.size() >= 8 || last || due)
                while (!done.empty()) {
                    batch.emplace_back(std::move(done.front().record), std::move(done.front().landmarks));
                    done.pop_front();
                }
        }
        if (!batch.empty() && writeError.empty()) {
            try {
                catalogue->add(batch);
                added += batch.size();
                for (const auto &[record, landmarks] : batch)
                    if (!progress.terminal())
                        progress.line("added " + record.path);
            } catch (const std::exception &error) {
                writeError = describe(error);
                next = work.size(); // stop the workers: nothing more can be stored
            }
            lastCommit = std::chrono::steady_clock::now();
        }
        if (last) {
            std::lock_guard lock(mutex);
            if (done.empty())
                break;
        }
    }
    for (auto &t : pool)
        t.join();
    progress.finish();
    if (writeError.empty()) {
        // One packed index file: the store takes no more room on disk than it needs.
        try {
            catalogue->compact();
        } catch (const std::exception &error) {
            writeError = describe(error);
        }
    }
    if (!writeError.empty()) {
        std::cerr << "murvane-catalogue: " << writeError << "; the tracks added before are kept\n";
        return kExitFailure;
    }
    std::cout << added << " added, " << unchanged << " unchanged, " << (failed + skippedBefore) << " skipped\n";
    return failed + skippedBefore == 0 ? kExitOk : kExitSkipped;
}

int commandAdd(const Options &options)
{
    if (options.arguments.empty())
        usageError("add needs at least one file or folder");
    std::vector<Skipped> skipped;
    const std::vector<std::string> files = collectFiles(options.arguments, skipped);
    for (const Skipped &m : skipped)
        std::cerr << "murvane-catalogue: skipped " << m.path << ": " << m.why << "\n";
    return addFiles(options.catalogue, files, skipped.size());
}

int commandRebuild(const Options &options)
{
    if (!options.arguments.empty())
        usageError("rebuild takes no arguments");
    const std::string folder = fs::absolute(options.catalogue).lexically_normal().string();
    std::error_code ec;
    if (!fs::exists(fs::path(folder) / "data.mdb", ec))
        throw CatalogueError::make(CatalogueError::Code::missing, folder);
    const std::vector<std::string> listed = Catalogue::storedPaths(folder);
    if (listed.empty())
        throw CatalogueError::make(CatalogueError::Code::unreadable, folder + ": it lists no file that could be read again");
    // The old folder is kept aside, not removed: it is the user's until they remove it.
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    const std::string aside = folder + ".old-" + stamp;
    {
        // Holding the old writer lock while the folder moves: no writer is half-way through it.
        const std::string lockPath = (fs::path(folder) / "writer.lock").string();
        const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
            if (lock >= 0)
                ::close(lock);
            throw CatalogueError::make(CatalogueError::Code::locked, folder);
        }
        fs::rename(folder, aside, ec);
        ::close(lock);
        if (ec)
            throw CatalogueError::make(CatalogueError::Code::writeFailed, folder + ": " + ec.message());
    }
    std::cerr << "murvane-catalogue: the old catalogue is kept in " << aside << "; reading " << listed.size() << " files again\n";
    std::vector<Skipped> skipped;
    const std::vector<std::string> files = collectFiles(listed, skipped);
    for (const Skipped &m : skipped)
        std::cerr << "murvane-catalogue: skipped " << m.path << ": " << m.why << "\n";
    return addFiles(folder, files, skipped.size());
}

int commandRemove(const Options &options)
{
    if (options.arguments.empty())
        usageError("remove needs at least one file or folder");
    std::shared_ptr<Catalogue> catalogue = Catalogue::open(options.catalogue, Catalogue::Mode::write);
    const std::vector<TrackRecord> tracks = catalogue->tracks();
    std::size_t removed = 0;
    bool someNone = false;
    for (const std::string &given : options.arguments) {
        const std::string path = fs::absolute(given).lexically_normal().string();
        std::string prefix = path;
        if (prefix.empty() || prefix.back() != '/')
            prefix += '/';
        std::size_t here = 0;
        for (const TrackRecord &track : tracks)
            if ((track.path == path || track.path.rfind(prefix, 0) == 0) && catalogue->removePath(track.path)) {
                ++here;
                std::cout << "removed " << track.path << "\n";
            }
        if (here == 0) {
            std::cerr << "murvane-catalogue: no track was read from " << given << "\n";
            someNone = true;
        }
        removed += here;
    }
    // Their postings leave the index with the merge.
    catalogue->compact();
    std::cout << removed << " removed\n";
    return someNone ? kExitSkipped : kExitOk;
}

// Opens for reading after a check in a child process: a damaged store is named, never a crash.
std::shared_ptr<Catalogue> openForReading(const std::string &folder)
{
    std::error_code ec;
    if (fs::is_regular_file(fs::path(folder) / "data.mdb", ec))
        if (const auto problem = Catalogue::verify(folder, false))
            throw CatalogueError::make(CatalogueError::Code::damaged, *problem);
    return Catalogue::open(folder, Catalogue::Mode::read);
}

int commandList(const Options &options)
{
    if (!options.arguments.empty())
        usageError("list takes no arguments");
    auto catalogue = openForReading(options.catalogue);
    for (const TrackRecord &t : catalogue->tracks()) {
        char length[32];
        std::snprintf(length, sizeof length, "%d:%02d", int(t.durationSeconds) / 60, int(t.durationSeconds) % 60);
        std::cout << t.catalogueID << '\t' << t.title << '\t' << t.artist << '\t' << t.album << '\t' << length << '\t' << t.path << "\n";
    }
    return kExitOk;
}

int commandStats(const Options &options)
{
    if (!options.arguments.empty())
        usageError("stats takes no arguments");
    auto catalogue = openForReading(options.catalogue);
    const CatalogueStats s = catalogue->stats();
    const double hours = s.audioSeconds / 3600.0;
    std::printf("tracks: %llu\nhours of audio: %.2f\nlandmarks per second: %.1f\nindex postings per second: %.1f\n"
                "index bytes: %llu\nbytes per hour: %.0f\n",
        static_cast<unsigned long long>(s.tracks), hours, s.audioSeconds > 0 ? double(s.landmarks) / s.audioSeconds : 0.0,
        s.audioSeconds > 0 ? double(s.postings) / s.audioSeconds : 0.0, static_cast<unsigned long long>(s.indexBytes),
        hours > 0 ? double(s.indexBytes) / hours : 0.0);
    return kExitOk;
}

std::string fixed2(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

nlohmann::ordered_json itemJson(const MatchedMediaItem &item)
{
    using Json = nlohmann::ordered_json;
    Json j;
    j["title"] = item.title ? Json(*item.title) : Json(nullptr);
    j["artist"] = item.artist ? Json(*item.artist) : Json(nullptr);
    j["shazamID"] = item.shazamID ? Json(*item.shazamID) : Json(nullptr);
    j["matchOffset"] = item.matchOffset;
    j["confidence"] = item.confidence;
    j["path"] = item.path ? Json(*item.path) : Json(nullptr);
    return j;
}

// The audio of a file from `start`, at most `seconds` long, in the working format.
PcmBufferPtr readWindow(const std::string &file, double start, double seconds)
{
    auto decoder = MediaDecoder::open(file);
    const auto first = std::uint64_t(start * DeepSearch::kWorkingSampleRate);
    const auto frames = std::uint32_t(seconds * DeepSearch::kWorkingSampleRate);
    PcmBufferPtr window = PcmBuffer::make(DeepSearch::workingFormat, frames);
    std::uint64_t position = 0;
    decoder->decode([&](const float *samples, std::size_t count) {
        const std::uint64_t end = position + count;
        if (end > first) {
            const std::uint64_t skip = first > position ? first - position : 0;
            window->append(samples + skip, std::uint32_t(count - skip));
        }
        position = end;
        return window->frameLength() < frames;
    });
    if (window->frameLength() == 0)
        throw AudioError("murvane-catalogue", 1, "the file ends before " + std::to_string(start) + " s");
    return window;
}

// The first `seconds` of a buffer (the buffer itself when not longer).
PcmBufferPtr head(const PcmBufferPtr &buffer, double seconds)
{
    const auto frames = std::uint32_t(seconds * DeepSearch::kWorkingSampleRate);
    if (frames >= buffer->frameLength())
        return buffer;
    PcmBufferPtr out = PcmBuffer::make(DeepSearch::workingFormat, frames);
    out->append(buffer->channel(0), frames);
    return out;
}

int commandMatch(const Options &options)
{
    bool json = false;
    bool deep = false;
    double start = 0.0;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < options.arguments.size(); ++i) {
        const std::string &a = options.arguments[i];
        if (a == "--json") {
            json = true;
        } else if (a == "--deep") {
            deep = true;
        } else if (a == "--start" || a.rfind("--start=", 0) == 0) {
            std::string value;
            if (a == "--start") {
                if (i + 1 >= options.arguments.size())
                    usageError("--start needs a number of seconds");
                value = options.arguments[++i];
            } else {
                value = a.substr(8);
            }
            char *end = nullptr;
            start = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !(start >= 0.0) || start > 1e7)
                usageError("--start needs a number of seconds of 0 or more, not '" + value + "'");
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            usageError("unknown option for match: " + a);
        } else {
            files.push_back(a);
        }
    }
    if (files.empty())
        usageError("match needs at least one file");
    // Opening first gives one clear error for a missing catalogue instead of one per file.
    auto catalogue = openForReading(options.catalogue);
    const CatalogueSessionFactory sessions = [catalogue] { return std::make_unique<LocalCatalogueSession>(catalogue); };
    const auto &variants = DeepSearch::variants();
    // A variant's signature looks at the first 12 s of its render, made from 12 s x factor of the
    // source, and the stretcher wants a second more: the longest factor sets what is read.
    double longest = 1.0;
    for (const DeepSearch::Variant &v : variants)
        longest = std::max(longest, double(v.factor));
    const double readSeconds = deep ? DeepSearch::kSignatureWindowSeconds * longest + 1.0 : DeepSearch::kSignatureWindowSeconds;

    bool someUnreadable = false;
    for (const std::string &file : files) {
        CatalogueAnswer answer;
        std::optional<std::string> matchedVariant;
        try {
            const PcmBufferPtr audio = readWindow(file, start, readSeconds);
            answer = DeepSearch::match(DeepSearch::signature(*audio), 0, sessions);
            for (std::size_t v = 0; deep && (!answer || answer->mediaItems.empty()) && v < variants.size(); ++v) {
                const DeepSearch::Variant &variant = variants[v];
                const PcmBufferPtr rendered
                    = DeepSearch::render(head(audio, DeepSearch::kSignatureWindowSeconds * double(variant.factor) + 1.0), variant);
                answer = DeepSearch::match(DeepSearch::signature(*rendered), 0, sessions);
                if (answer && !answer->mediaItems.empty())
                    matchedVariant = variant.description();
            }
        } catch (const std::exception &error) {
            someUnreadable = true;
            std::cerr << "murvane-catalogue: " << file << ": " << describe(error) << "\n";
            continue;
        }
        if (json) {
            nlohmann::ordered_json line;
            line["file"] = file;
            if (!answer || answer->mediaItems.empty()) {
                line["match"] = nullptr;
            } else {
                line["match"] = itemJson(answer->mediaItems.front());
                line["items"] = nlohmann::ordered_json::array();
                for (const MatchedMediaItem &item : answer->mediaItems)
                    line["items"].push_back(itemJson(item));
            }
            if (deep)
                line["variant"] = matchedVariant ? nlohmann::ordered_json(*matchedVariant) : nlohmann::ordered_json(nullptr);
            // File names and tags are bytes, not always UTF-8: invalid ones become U+FFFD instead
            // of ending the run.
            std::cout << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
        } else if (!answer || answer->mediaItems.empty()) {
            std::cout << file << ": no match\n";
        } else {
            std::cout << file << ":" << (matchedVariant ? " (" + *matchedVariant + ")" : std::string()) << "\n";
            for (const MatchedMediaItem &item : answer->mediaItems)
                std::cout << "  " << item.artist.value_or("") << " - " << item.title.value_or("") << " at "
                          << fixed2(item.matchOffset) << " s (confidence " << fixed2(item.confidence) << ")\n";
        }
        std::cout.flush();
    }
    return someUnreadable ? kExitSkipped : kExitOk;
}

Options parse(int argc, char **argv)
{
    Options options;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--catalogue" || a.rfind("--catalogue=", 0) == 0) {
            if (a == "--catalogue") {
                if (i + 1 >= argc)
                    usageError("--catalogue needs a folder");
                options.catalogue = argv[++i];
            } else {
                options.catalogue = a.substr(12);
            }
            if (options.catalogue.empty())
                usageError("--catalogue needs a folder");
        } else if (a == "--help" || a == "-h") {
            options.help = true;
        } else if (options.command.empty() && !a.empty() && a[0] != '-') {
            options.command = a;
        } else if (options.command.empty()) {
            usageError("unknown option: " + a);
        } else {
            rest.push_back(a);
        }
    }
    options.arguments = std::move(rest);
    if (options.catalogue.empty())
        options.catalogue = Catalogue::defaultPath();
    return options;
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = parse(argc, argv);
    struct Command {
        const char *name;
        int (*run)(const Options &);
        const char *help;
    };
    static const Command commands[] = { { "add", commandAdd, kAddHelp }, { "remove", commandRemove, kRemoveHelp },
        { "list", commandList, kListHelp }, { "stats", commandStats, kStatsHelp }, { "match", commandMatch, kMatchHelp },
        { "rebuild", commandRebuild, kRebuildHelp } };
    if (options.command.empty()) {
        if (options.help) {
            std::cout << kUsage;
            return kExitOk;
        }
        std::cerr << kUsage;
        return kExitUsage;
    }
    for (const Command &command : commands) {
        if (options.command != command.name)
            continue;
        if (options.help) {
            std::cout << command.help;
            return kExitOk;
        }
        try {
            return command.run(options);
        } catch (const std::exception &error) {
            std::cerr << "murvane-catalogue: " << describe(error) << "\n";
            return kExitFailure;
        }
    }
    usageError("unknown command: " + options.command);
}
