#include "BenchLarge.h"

#include "Catalogue.h"
#include "LandmarkScorer.h"
#include "Landmarks.h"
#include "PostingSegment.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <unordered_map>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace BenchLarge {

namespace {

constexpr std::uint32_t kMask = Landmarks::kHashCount - 1;
constexpr double kCopySeconds = 240.0;
constexpr std::uint32_t kCopyFrames = std::uint32_t(kCopySeconds * 11025.0 / 256.0);

struct Remap {
    std::uint32_t multiplier; // odd: a bijection modulo a power of two
    std::uint32_t inverse;
    std::uint32_t add;
    std::uint32_t forward(std::uint32_t h) const { return (h * multiplier + add) & kMask; }
    std::uint32_t backward(std::uint32_t k) const { return ((k - add) * inverse) & kMask; }
};

Remap remapFor(std::uint32_t copy)
{
    std::mt19937 random(copy * 2654435761u + 17u);
    Remap r;
    r.multiplier = (random() | 1u) & kMask;
    r.add = random() & kMask;
    // Newton's iteration for the inverse of an odd number modulo 2^32.
    std::uint32_t x = r.multiplier;
    for (int i = 0; i < 5; ++i)
        x *= 2u - r.multiplier * x;
    r.inverse = x & kMask;
    return r;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p / 100.0 * double(v.size())))];
}

long statusKB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::atol(line.c_str() + prefix.size());
    return 0;
}

// A real store of `target` tracks: the corpus tracks, then copies of their first four minutes.
StoreFigures buildStore(const std::vector<IndexedFile> &tracks, std::size_t target, const std::string &dir)
{
    StoreFigures f;
    f.tracks = target;
    const auto buildStart = Clock::now();
    auto writer = Catalogue::open(dir, Catalogue::Mode::write);
    std::vector<std::pair<TrackRecord, std::vector<Landmark>>> batch;
    std::size_t made = 0;
    for (std::uint32_t copy = 0; made < target; ++copy) {
        const Remap remap = remapFor(copy);
        for (const IndexedFile &t : tracks) {
            if (made++ >= target)
                break;
            TrackRecord record = t.record;
            std::vector<Landmark> landmarks = t.landmarks;
            // The corpus tracks last 8 minutes on average; copies keep the first 4 minutes, the
            // length of a usual song, so that the copies are a usual catalogue's size.
            if (copy > 0) {
                std::erase_if(landmarks, [](const Landmark &l) { return l.frame >= kCopyFrames; });
                record.durationSeconds = std::min(record.durationSeconds, kCopySeconds);
                record.path = "/simulated/" + std::to_string(copy) + record.path;
                for (Landmark &l : landmarks)
                    l.hash = remap.forward(l.hash);
            }
            batch.emplace_back(std::move(record), std::move(landmarks));
            if (batch.size() == 2000) {
                writer->add(batch);
                batch.clear();
            }
        }
    }
    if (!batch.empty())
        writer->add(batch);
    writer->compact();
    const CatalogueStats stats = writer->stats();
    writer.reset();
    f.buildSeconds = std::chrono::duration<double>(Clock::now() - buildStart).count();
    f.mbPerHour = double(folderBytes(dir)) / 1e6 / (stats.audioSeconds / 3600.0);
    std::printf("%zu-track catalogue built in %.0f s: %.1f h of audio, %.1f postings per second, %.1f MB on disk\n", target,
        f.buildSeconds, stats.audioSeconds / 3600.0, double(stats.postings) / stats.audioSeconds, double(folderBytes(dir)) / 1e6);
    f.built = true;
    return f;
}

} // namespace

std::uint64_t folderBytes(const std::string &dir)
{
    std::uint64_t total = 0;
    std::error_code ec;
    for (const auto &entry : fs::recursive_directory_iterator(dir, ec)) {
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) == 0)
            total += std::uint64_t(st.st_blocks) * 512;
    }
    return total;
}

std::string copyOfProgram(const std::string &program, const std::string &work)
{
    const fs::path copy = fs::path(work) / fs::path(program).filename();
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all, fs::perm_options::add);
    return copy.string();
}

int serveQueries(const std::string &catalogueDir, const std::string &queryFile)
{
    std::ifstream in(queryFile, std::ios::binary);
    auto catalogue = Catalogue::open(catalogueDir, Catalogue::Mode::read);
    // The private memory while matching is its highest: what a match allocates is given back
    // when it returns, so it is sampled every millisecond from beside the matching thread.
    std::atomic<bool> done { false };
    std::atomic<long> peakAnonKB { 0 };
    std::thread sampler([&] {
        while (!done) {
            peakAnonKB = std::max(peakAnonKB.load(), statusKB("RssAnon"));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<double> ms;
    int right = 0, known = 0, negatives = 0, falseAnswers = 0, scaled = 0;
    double pages = 0.0, hits = 0.0;
    std::uint32_t size = 0;
    while (in.read(reinterpret_cast<char *>(&size), 4)) {
        std::string path(size, '\0');
        in.read(path.data(), size);
        in.read(reinterpret_cast<char *>(&size), 4);
        std::vector<std::uint8_t> bytes(size);
        in.read(reinterpret_cast<char *>(bytes.data()), size);
        const Signature signature = Signature::fromBytes(bytes);
        Catalogue::MatchTrace trace;
        const auto t0 = Clock::now();
        const CatalogueAnswer answer = catalogue->match(signature, &trace);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        pages += double(trace.pagesTouched);
        hits += double(trace.hits);
        scaled += trace.scaled ? 1 : 0;
        if (path.empty()) {
            ++negatives;
            falseAnswers += answer ? 1 : 0;
        } else {
            ++known;
            right += answer && answer->mediaItems[0].path == path ? 1 : 0;
        }
    }
    done = true;
    sampler.join();
    double total = 0.0;
    for (double m : ms)
        total += m;
    const double n = std::max<double>(1.0, double(ms.size()));
    std::printf("%f %f %f %f %ld %ld %f %f %f\n", percentile(ms, 50), percentile(ms, 95), known ? double(right) / known : 0.0,
        negatives ? double(falseAnswers) / negatives : 0.0, std::max(peakAnonKB.load(), statusKB("RssAnon")), statusKB("RssFile"), pages / n, scaled / n,
        hits > 0 ? total * 1e6 / hits : 0.0);
    return 0;
}

Figures run(const std::vector<IndexedFile> &tracks, const std::vector<TruthQuery> &queries, const std::string &work)
{
    Figures figures;
    if (tracks.empty())
        return figures;
    double realSeconds = 0.0;
    for (const auto &t : tracks)
        realSeconds += t.decodedSeconds;

    const std::string queryFile = (fs::path(work) / "queries.bin").string();
    {
        std::ofstream out(queryFile, std::ios::binary);
        for (const TruthQuery &q : queries) {
            const auto bytes = q.signature.toBytes();
            std::uint32_t size = std::uint32_t(q.path.size());
            out.write(reinterpret_cast<const char *>(&size), 4);
            out.write(q.path.data(), size);
            size = std::uint32_t(bytes.size());
            out.write(reinterpret_cast<const char *>(&size), 4);
            out.write(reinterpret_cast<const char *>(bytes.data()), size);
        }
    }
    const std::string self = copyOfProgram("/proc/self/exe", work);
    auto measure = [&](std::size_t target) {
        const std::string dir = (fs::path(work) / ("large-" + std::to_string(target))).string();
        StoreFigures f = buildStore(tracks, target, dir);
        if (FILE *pipe = popen(("'" + self + "' --serve-queries '" + dir + "' '" + queryFile + "'").c_str(), "r")) {
            long anonKB = 0, fileKB = 0;
            if (std::fscanf(pipe, "%lf %lf %lf %lf %ld %ld %lf %lf %lf", &f.p50, &f.p95, &f.accuracy, &f.falseAnswers, &anonKB, &fileKB,
                    &f.pagesPerQuery, &f.scaledShare, &f.nsPerPosting)
                == 9) {
                f.privateMB = double(anonKB) / 1024.0;
                f.mappedMB = double(fileKB) / 1024.0;
            }
            pclose(pipe);
        }
        std::printf("%zu tracks: match p50 %.2f ms, p95 %.2f ms, top-1 %.1f %%, false answers %.1f %%, private %.0f MB, mapped %.0f MB, "
                    "%.0f pages and %.1f ns per posting per query, %.0f %% scaled\n",
            target, f.p50, f.p95, 100.0 * f.accuracy, 100.0 * f.falseAnswers, f.privateMB, f.mappedMB, f.pagesPerQuery, f.nsPerPosting,
            100.0 * f.scaledShare);
        // MURVANE_BENCH_KEEP: the stores and the query file stay, for measuring matching again.
        std::error_code ec;
        if (!std::getenv("MURVANE_BENCH_KEEP"))
            fs::remove_all(dir, ec);
        return f;
    };
    figures.store10k = measure(10000);
    if (!std::getenv("MURVANE_BENCH_SKIP_100K"))
        figures.store100k = measure(100000);

    // --- 1 000 000 tracks, simulated: a 1 000 000-track store (about 67 000 h, some 90 GB) is not
    // built. For each query, the posting lists a 1 000 000-track store would hold for the keys the
    // query asks are made (copy c holds the real postings of key backward_c(k), of its first four
    // minutes as the copies of the real stores above) and written as an index file of the store's
    // own format, in key order as the store writes it. The file is then dropped from the file
    // cache and mapped with read-ahead off (a real store's lists for one query lie far apart, each
    // its own read), and the lookups, decoding and scoring a match does are timed on it: once
    // cold (every page read from the disk) and once warm (the pages in the file cache, as when
    // the store fits in memory). What is not in the figure: the key directory of a real store
    // (4 M keys, about 20 MB) is assumed resident. Plain keys only, the first pass of every match;
    // the share of matches that also ask the scaled keys is printed for the real stores above.
    // The real postings by key, flat: first[k] .. first[k + 1] in `flat`.
    std::vector<std::uint32_t> first(Landmarks::kHashCount + 1, 0);
    for (const auto &t : tracks)
        for (const Landmark &l : t.landmarks)
            ++first[l.hash + 1];
    for (std::size_t k = 0; k < Landmarks::kHashCount; ++k)
        first[k + 1] += first[k];
    std::vector<std::pair<std::uint32_t, std::uint32_t>> flat(first.back());
    {
        std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
        for (std::uint32_t t = 0; t < tracks.size(); ++t)
            for (const Landmark &l : tracks[t].landmarks)
                flat[fill[l.hash]++] = { t + 1, l.frame };
    }
    const std::uint32_t copies = std::uint32_t(1000000 / tracks.size());
    std::vector<Remap> remaps;
    for (std::uint32_t c = 0; c < copies; ++c)
        remaps.push_back(remapFor(c));
    std::vector<double> ms, warmMs;
    std::vector<std::size_t> known;
    for (std::size_t q = 0; q < queries.size(); ++q)
        if (!queries[q].path.empty())
            known.push_back(q);
    const std::size_t wanted = std::min<std::size_t>(known.size(),
        std::getenv("MURVANE_BENCH_1M_QUERIES") ? std::size_t(std::atol(std::getenv("MURVANE_BENCH_1M_QUERIES"))) : 100);
    const std::string simulatedFile = (fs::path(work) / "simulated-1m.seg").string();
    double fileBytes = 0.0;
    for (std::size_t i = 0; i < wanted; ++i) {
        const TruthQuery &query = queries[known[i * known.size() / wanted]];
        auto probes = Landmarks::forQuery(query.signature.peaks(), Landmarks::Hypotheses::plain);
        std::sort(probes.begin(), probes.end(), [](const auto &a, const auto &b) { return a.hash < b.hash; });
        std::vector<std::pair<std::size_t, std::size_t>> askers; // probes [first, last) of each key
        PostingSegment::Summary summary;
        {
            PostingSegment::Writer writer(simulatedFile, Landmarks::kHashBits);
            std::vector<std::pair<std::uint32_t, std::uint32_t>> postings;
            for (std::size_t p = 0; p < probes.size();) {
                std::size_t last = p + 1;
                while (last < probes.size() && probes[last].hash == probes[p].hash)
                    ++last;
                postings.clear();
                for (std::uint32_t c = 0; c < copies; ++c) {
                    const std::uint32_t key = c == 0 ? probes[p].hash : remaps[c].backward(probes[p].hash);
                    for (std::uint32_t at = first[key]; at < first[key + 1]; ++at)
                        if (c == 0 || flat[at].second < kCopyFrames)
                            postings.emplace_back(c * std::uint32_t(tracks.size()) + flat[at].first, flat[at].second);
                }
                if (!postings.empty()) {
                    std::sort(postings.begin(), postings.end());
                    writer.key(probes[p].hash, postings);
                }
                askers.emplace_back(p, last);
                p = last;
            }
            summary = writer.finish();
        }
        fileBytes += double(summary.bytes);
        {
            const int fd = ::open(simulatedFile.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                ::close(fd);
            }
        }
        const auto segment = PostingSegment::Mapped::open(simulatedFile, Landmarks::kHashBits, summary.bytes);
        ::madvise(const_cast<std::uint8_t *>(segment->base()), std::size_t(segment->bytes()), MADV_RANDOM);
        std::size_t hitCount = 0;
        auto timed = [&] {
            const auto t1 = Clock::now();
            std::vector<LandmarkScorer::Hit> hits;
            for (const auto &[from, to] : askers)
                PostingSegment::decode(segment->list(probes[from].hash), [&](std::uint32_t track, std::uint32_t frame) {
                    for (std::size_t k = from; k < to; ++k)
                        hits.push_back(LandmarkScorer::Hit { track, frame, probes[k].frame });
                });
            LandmarkScorer::Totals totals { probes.size(), hits.size() };
            LandmarkScorer::rank(hits, totals, 7);
            hitCount = hits.size();
            return std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
        };
        ms.push_back(timed());
        warmMs.push_back(timed());
        if (i < 3)
            std::printf("1 000 000-track simulation, query %zu: %zu keys, %zu postings read (%.1f MB of lists), %.1f ms cold, %.1f ms warm\n", i,
                probes.size(), hitCount, double(summary.bytes) / 1e6, ms.back(), warmMs.back());
    }
    std::error_code removed;
    fs::remove(simulatedFile, removed);
    figures.p95_1mWarm = percentile(warmMs, 95);
    if (!ms.empty())
        std::printf("1 000 000-track simulation: %zu queries, %.1f MB of posting lists per query\n", ms.size(), fileBytes / 1e6 / double(ms.size()));
    figures.queries1m = ms.size();
    figures.p95_1m = percentile(ms, 95);
    return figures;
}

} // namespace BenchLarge
