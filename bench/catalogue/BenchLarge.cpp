#include "BenchLarge.h"

#include "Catalogue.h"
#include "LandmarkScorer.h"
#include "Landmarks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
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

long residentHighWaterKB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

} // namespace

int serveQueries(const std::string &catalogueDir, const std::string &queryFile)
{
    std::ifstream in(queryFile, std::ios::binary);
    auto catalogue = Catalogue::open(catalogueDir, Catalogue::Mode::read);
    std::vector<double> ms;
    int right = 0, n = 0;
    std::uint32_t size = 0;
    while (in.read(reinterpret_cast<char *>(&size), 4)) {
        std::string path(size, '\0');
        in.read(path.data(), size);
        in.read(reinterpret_cast<char *>(&size), 4);
        std::vector<std::uint8_t> bytes(size);
        in.read(reinterpret_cast<char *>(bytes.data()), size);
        const Signature signature = Signature::fromBytes(bytes);
        const auto t0 = Clock::now();
        const CatalogueAnswer answer = catalogue->match(signature);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        ++n;
        if (answer && answer->mediaItems[0].path == path)
            ++right;
    }
    std::printf("%f %f %f %ld\n", percentile(ms, 50), percentile(ms, 95), n ? double(right) / n : 0.0, residentHighWaterKB());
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

    // --- 10 000 tracks in a real store ---
    const std::size_t target = 10000;
    const std::string dir = (fs::path(work) / "large-10k").string();
    const auto buildStart = Clock::now();
    {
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
                // length of a usual song, so that 10 000 of them are a usual catalogue's size.
                if (copy > 0) {
                    std::erase_if(landmarks, [](const Landmark &l) { return l.frame >= kCopyFrames; });
                    record.durationSeconds = std::min(record.durationSeconds, kCopySeconds);
                    record.path = "/simulated/" + std::to_string(copy) + record.path;
                    for (Landmark &l : landmarks)
                        l.hash = remap.forward(l.hash);
                }
                batch.emplace_back(std::move(record), std::move(landmarks));
                if (batch.size() == 1000) {
                    writer->add(batch);
                    batch.clear();
                }
            }
        }
        if (!batch.empty())
            writer->add(batch);
        const CatalogueStats stats = writer->stats();
        figures.mbPerHour10k = double(stats.indexBytes) / 1e6 / (stats.audioSeconds / 3600.0);
    }
    std::printf("10 000-track catalogue built in %.0f s\n", std::chrono::duration<double>(Clock::now() - buildStart).count());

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
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    if (FILE *pipe = popen(("'" + self + "' --serve-queries '" + dir + "' '" + queryFile + "'").c_str(), "r")) {
        long kb = 0;
        if (std::fscanf(pipe, "%lf %lf %lf %ld", &figures.p50_10k, &figures.p95_10k, &figures.accuracy10k, &kb) == 4)
            figures.residentMB10k = double(kb) / 1024.0;
        pclose(pipe);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);

    // --- 1 000 000 tracks: the hits a query would read, made in memory, scored for real ---
    // The store's reading cost per posting is measured on the real store above (LMDB pages of
    // fixed-size postings); here it is added per hit, as the 1 000 000-track store cannot be built
    // in a benchmark run. Copies as above: copy c holds the real postings of key backward_c(k).
    std::unordered_map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>> real;
    for (std::uint32_t t = 0; t < tracks.size(); ++t)
        for (const Landmark &l : tracks[t].landmarks)
            real[l.hash].emplace_back(t, l.frame);
    const std::uint32_t copies = std::uint32_t(1000000 / tracks.size());
    std::vector<Remap> remaps;
    for (std::uint32_t c = 0; c < copies; ++c)
        remaps.push_back(remapFor(c));
    std::vector<double> ms;
    // Reading cost of the store, from murvane-catalogue-store-bench: about 1 us per key looked up
    // and 2 ns per posting delivered by MDB_GET_MULTIPLE from the page cache.
    constexpr double kMillisecondsPerKey = 1e-3;
    constexpr double kMillisecondsPerPosting = 2e-6;
    for (std::size_t q = 0; q < std::min<std::size_t>(queries.size(), 2); ++q) {
        const auto probes = Landmarks::forQuery(queries[q].signature.peaks());
        std::vector<LandmarkScorer::Hit> hits;
        for (const auto &probe : probes)
            for (std::uint32_t c = 0; c < copies; ++c) {
                const std::uint32_t key = c == 0 ? probe.hash : remaps[c].backward(probe.hash);
                const auto found = real.find(key);
                if (found == real.end())
                    continue;
                for (const auto &[track, frame] : found->second)
                    hits.push_back(LandmarkScorer::Hit { c * std::uint32_t(tracks.size()) + track, frame, probe.frame });
            }
        const auto t1 = Clock::now();
        LandmarkScorer::Totals totals { probes.size(), hits.size() };
        LandmarkScorer::rank(hits, totals, 7);
        const auto t2 = Clock::now();
        // Scoring measured; reading estimated at the store's measured rates.
        const double scoring = std::chrono::duration<double, std::milli>(t2 - t1).count();
        const double reading = double(totals.probes) * kMillisecondsPerKey + double(totals.hits) * kMillisecondsPerPosting;
        ms.push_back(scoring + reading);
        std::printf("1 000 000-track simulation, query %zu: %zu probes, %zu hits, scoring %.1f ms, reading ~%.1f ms\n", q,
            probes.size(), totals.hits, scoring, reading);
    }
    figures.p95_1m = percentile(ms, 95);
    return figures;
}

} // namespace BenchLarge
