#include "CatalogueUpdate.h"

#include "AudioFiles.h"
#include "Catalogue.h"
#include "CatalogueError.h"
#include "ErrorDescription.h"
#include "ExitStatus.h"
#include "FileIndexer.h"
#include "Progress.h"
#include "Shown.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::int64_t modifiedNanoseconds(const fs::path &path)
{
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    return ec ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// Gone, not merely unreadable: a file that cannot be read now (access, a disk error) keeps its
// track.
bool isGone(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool isEmptyFolder(const fs::path &folder)
{
    std::error_code ec;
    const fs::directory_iterator it(folder, ec);
    return !ec && it == fs::directory_iterator();
}

// Whether the folder is on the same device as the folder it lies in: no file system is mounted
// on it now.
bool isMountedOn(const fs::path &folder)
{
    std::error_code ec;
    const fs::path really = fs::canonical(folder, ec);
    struct stat here {};
    struct stat above {};
    if (ec || ::stat(really.c_str(), &here) != 0 || ::stat(really.parent_path().c_str(), &above) != 0)
        return true; // cannot tell: not taken for an absent disk
    return here.st_dev != above.st_dev;
}

// The place a gone file lay in that is not there now, as when a disk is not plugged in: on the way
// from the folder kept in step (`prefix`) down to the file, a link that leads nowhere (to a disk's
// mount folder the desktop removed), or, where the way ends, an empty folder no file system is
// mounted on (a mount point with its disk away). Nothing when the file was taken out of a place
// that is there (a folder holding other things, a folder removed from one that is there, a disk
// mounted and emptied): then the user deleted it. An empty folder the user emptied looks the same
// as a mount point with its disk away; its tracks are kept too, until the folder goes or anything
// is put in it.
std::optional<std::string> absentPlace(const std::string &file, const std::string &prefix)
{
    fs::path place = fs::path(prefix).parent_path();
    const fs::path inside = fs::path(file).lexically_relative(place);
    for (auto part = inside.begin(); part != inside.end() && std::next(part) != inside.end(); ++part) {
        const fs::path next = place / *part;
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0)
            break; // the way ends here: what was below `place` is gone
        if (S_ISLNK(st.st_mode)) {
            struct stat target {};
            if (::stat(next.c_str(), &target) != 0)
                return next.string();
            st = target;
        }
        if (!S_ISDIR(st.st_mode))
            return std::nullopt;
        place = next;
    }
    if (isEmptyFolder(place) && !isMountedOn(place))
        return place.string() + "/";
    return std::nullopt;
}

// The folder (as a prefix) that `path` lies under, if any.
const std::string *folderOf(const std::string &path, const std::vector<std::string> &prefixes)
{
    for (const std::string &prefix : prefixes)
        if (path.rfind(prefix, 0) == 0)
            return &prefix;
    return nullptr;
}

bool isRebuildable(const AudioError &error)
{
    return error.domain() == CatalogueError::kDomain
        && (error.code() == int(CatalogueError::Code::damaged) || error.code() == int(CatalogueError::Code::outdated));
}

} // namespace

void CatalogueUpdate::reportRemoved(const std::string &path) const
{
    if (json)
        Report::event({ { "event", "removed" }, { "path", path } });
    else
        Progress::message("removed " + shown(path));
}

void CatalogueUpdate::reportSkippedBefore(const std::vector<AudioFiles::Skipped> &skipped, bool json)
{
    for (const AudioFiles::Skipped &m : skipped) {
        // Named before the run: counted among the skipped, not among the files read.
        if (json)
            Report::event({ { "event", "skipped" }, { "path", m.path }, { "reason", m.why }, { "read", false } });
        else
            Progress::message("murvane-catalogue: skipped " + shown(m.path) + ": " + m.why);
    }
}

int CatalogueUpdate::run() const
{
    std::vector<std::string> prefixes;
    for (const std::string &folder : foldersInStep)
        prefixes.push_back(AudioFiles::folderPrefix(folder));
    std::vector<std::string> toRead = files;
    std::size_t skippedFirst = skippedBefore;
    std::size_t removed = 0;

    std::shared_ptr<Catalogue> store;
    try {
        store = Catalogue::open(catalogue, Catalogue::Mode::write);
    } catch (const AudioError &error) {
        if (!rebuildDamaged || !isRebuildable(error))
            throw;
        // Never written over, never started afresh in its place: kept whole beside the new one.
        const bool damaged = error.code() == int(CatalogueError::Code::damaged);
        const std::vector<std::string> listed = Catalogue::storedPaths(catalogue);
        const std::string aside = Catalogue::keepAside(catalogue);
        if (damaged)
            std::cerr << "murvane-catalogue: the catalogue is damaged: " << shown(error.detail()) << "\n";
        else
            std::cerr << "murvane-catalogue: the catalogue was made by an older version of murvane-catalogue\n";
        std::cerr << "murvane-catalogue: the " << (damaged ? "damaged" : "outdated") << " catalogue is kept in " << shown(aside)
                  << "; making it again from the " << listed.size() << " files it lists\n";
        if (json)
            Report::event({ { "event", "rebuilding" }, { "reason", damaged ? "damaged" : "outdated" }, { "keptIn", aside },
                { "files", listed.size() }, { "detail", damaged ? error.detail() : std::string() } });
        std::vector<std::string> again;
        for (const std::string &path : listed) {
            if (folderOf(path, prefixes) && isGone(path)) {
                ++removed;
                reportRemoved(path);
            } else {
                again.push_back(path);
            }
        }
        std::vector<AudioFiles::Skipped> skipped;
        const std::vector<std::string> readAgain = AudioFiles::collect(again, skipped);
        reportSkippedBefore(skipped, json);
        skippedFirst += skipped.size();
        toRead.insert(toRead.end(), readAgain.begin(), readAgain.end());
        std::sort(toRead.begin(), toRead.end());
        toRead.erase(std::unique(toRead.begin(), toRead.end()), toRead.end());
        store = Catalogue::open(catalogue, Catalogue::Mode::write);
    }

    if (!prefixes.empty()) {
        std::set<const std::string *> holdingFiles;
        for (const std::string &file : toRead)
            if (const std::string *folder = folderOf(file, prefixes))
                holdingFiles.insert(folder);
        std::set<const std::string *> keptWhole;
        std::set<std::string> keptAbsent;
        for (const TrackRecord &track : store->tracks()) {
            const std::string *folder = folderOf(track.path, prefixes);
            if (!folder || !isGone(track.path))
                continue;
            if (!holdingFiles.count(folder)) {
                if (keptWhole.insert(folder).second)
                    std::cerr << "murvane-catalogue: no audio file in " << shown(*folder) << ", so its tracks are kept (a disk not mounted?)\n";
                continue;
            }
            // A disk inside a music folder that is not plugged in now: read again, its tracks
            // would cost the whole disk's reading once it is back.
            if (const std::optional<std::string> absent = absentPlace(track.path, *folder)) {
                if (keptAbsent.insert(*absent).second)
                    std::cerr << "murvane-catalogue: " << shown(*absent) << " is not there now, so its tracks are kept (a disk not mounted?)\n";
                continue;
            }
            if (store->removePath(track.path)) {
                ++removed;
                reportRemoved(track.path);
            }
        }
    }

    std::vector<std::string> work;
    std::set<std::string> changed;
    std::size_t unchanged = 0;
    for (const std::string &file : toRead) {
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        const auto known = store->trackForPath(file);
        if (known && !ec && known->fileSize == size && known->modifiedNanoseconds == modifiedNanoseconds(file)) {
            ++unchanged;
            continue;
        }
        if (known)
            changed.insert(file);
        work.push_back(file);
    }

    Progress progress(work.size(), json);
    progress.announce(unchanged);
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
                    IndexedFile indexed = indexFile(work[i], store->artworkFolder());
                    progress.step(indexed.decodedSeconds);
                    std::lock_guard lock(mutex);
                    done.push_back(std::move(indexed));
                    ready.notify_one();
                } catch (const std::exception &error) {
                    ++failed;
                    progress.step(0.0);
                    progress.skipped(work[i], describeError(error));
                }
            }
            std::lock_guard lock(mutex);
            ++finishedWorkers;
            ready.notify_one();
        });

    // One writer: tracks go in small transactions, so an interrupted run keeps what it finished.
    std::size_t added = 0;
    std::size_t updated = 0;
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
                store->add(batch);
                for (const auto &[record, landmarks] : batch) {
                    const bool update = changed.count(record.path) > 0;
                    ++(update ? updated : added);
                    progress.fileLine(update ? "updated" : "added", record.path);
                }
            } catch (const std::exception &error) {
                writeError = describeError(error);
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
            store->compact();
        } catch (const std::exception &error) {
            writeError = describeError(error);
        }
    }
    if (!writeError.empty()) {
        std::cerr << "murvane-catalogue: " << shown(writeError) << "; the tracks added before are kept\n";
        return ExitStatus::failure;
    }
    const std::size_t skipped = failed + skippedFirst;
    if (json) {
        nlohmann::ordered_json summary
            = { { "event", "summary" }, { "added", added }, { "updated", updated }, { "unchanged", unchanged }, { "skipped", skipped } };
        if (!prefixes.empty())
            summary["removed"] = removed;
        Report::event(summary);
        return skipped == 0 ? ExitStatus::ok : ExitStatus::skipped;
    }
    std::cout << added << " added, ";
    if (updated > 0)
        std::cout << updated << " updated, ";
    std::cout << unchanged << " unchanged, " << skipped << " skipped";
    if (!prefixes.empty())
        std::cout << ", " << removed << " removed";
    std::cout << "\n";
    return skipped == 0 ? ExitStatus::ok : ExitStatus::skipped;
}
