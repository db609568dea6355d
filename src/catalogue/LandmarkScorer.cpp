#include "LandmarkScorer.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace LandmarkScorer {

namespace {

constexpr int kCoarseBin = 16; // frames (0.37 s); a 4 % drift over 12 s spans two bins
constexpr std::size_t kCoarseCandidates = 12;
// Tracks with the most hits that get a histogram of alignments.
constexpr std::size_t kHistogramTracks = 256;
constexpr double kMinimumScale = 0.92;
constexpr double kMaximumScale = 1.08;
constexpr double kScaleStep = 0.0025;
constexpr double kInlierFrames = 1.5;

struct Line {
    int inliers = 0;
    double offset = 0.0;
    double scale = 1.0;
};

// The best line through the hits of one track, searched over scales with a fine offset histogram.
// The hits lie within a few coarse bins, so a flat histogram over their offset range suffices.
Line fitLine(const std::vector<const Hit *> &hits)
{
    Line best;
    if (hits.empty())
        return best;
    double lowest = 1e300;
    double highest = -1e300;
    for (const Hit *hit : hits) {
        for (double scale : { kMinimumScale, kMaximumScale }) {
            const double offset = double(hit->trackFrame) - scale * hit->queryFrame;
            lowest = std::min(lowest, offset);
            highest = std::max(highest, offset);
        }
    }
    const long base = long(std::floor(lowest)) - 1;
    std::vector<int> histogram(std::size_t(long(std::ceil(highest)) - base + 3), 0);
    for (double scale = kMinimumScale; scale <= kMaximumScale + 1e-9; scale += kScaleStep) {
        std::fill(histogram.begin(), histogram.end(), 0);
        for (const Hit *hit : hits) {
            const double offset = double(hit->trackFrame) - scale * hit->queryFrame;
            ++histogram[std::size_t(long(std::floor(offset)) - base)];
        }
        for (std::size_t bin = 0; bin + 1 < histogram.size(); ++bin) {
            const int total = histogram[bin] + histogram[bin + 1];
            // Prefer scales closer to 1 on ties, so an unchanged query reports exactly 1.
            if (total > best.inliers || (total == best.inliers && std::abs(scale - 1.0) < std::abs(best.scale - 1.0) - 1e-9)) {
                best.inliers = total;
                best.offset = double(long(bin) + base) + 1.0;
                best.scale = scale;
            }
        }
    }
    return best;
}

} // namespace

float confidenceFor(const Candidate &candidate, const Totals &totals)
{
    // Chance alignments grow with the number of postings a query touched (measured on held-out
    // music: at most about 3 + 2.5 ln(1 + hits / 1000) inliers line up by chance); a right answer's
    // inliers grow with the query's own keys. Inliers count at most twice per query anchor, so one
    // repeated moment cannot make a match, and a short stretch of the query counts less.
    const double chance = 3.0 + 2.5 * std::log1p(double(totals.hits) / 1000.0);
    const double inliers = double(std::min(candidate.inliers, candidate.anchors * 2));
    const double spanWeight = 0.5 + 0.5 * std::min(1.0, double(candidate.span) / 100.0);
    const double z = ((inliers - chance) * spanWeight - 18.0) / 2.5;
    return float(1.0 / (1.0 + std::exp(-z)));
}

namespace {

// Counts of (track, coarse bin) in an open-addressed table: one pass over the hits, no sort.
class BinCounts {
public:
    explicit BinCounts(std::size_t expected)
    {
        std::size_t size = 64;
        while (size < expected * 2)
            size <<= 1;
        m_keys.assign(size, kEmpty);
        m_counts.assign(size, 0);
        m_mask = size - 1;
    }
    static std::uint64_t keyOf(std::uint32_t track, long bin) { return std::uint64_t(track) << 32 | std::uint32_t(bin + (1L << 30)); }
    void add(std::uint64_t key)
    {
        std::size_t at = slot(key);
        if (m_keys[at] == kEmpty)
            m_keys[at] = key;
        ++m_counts[at];
    }
    int count(std::uint64_t key) const
    {
        const std::size_t at = slot(key);
        return m_keys[at] == key ? m_counts[at] : 0;
    }
    template <typename F>
    void forEach(F &&f) const
    {
        for (std::size_t i = 0; i < m_keys.size(); ++i)
            if (m_keys[i] != kEmpty)
                f(m_keys[i], m_counts[i]);
    }

private:
    static constexpr std::uint64_t kEmpty = ~std::uint64_t(0);
    std::size_t slot(std::uint64_t key) const
    {
        std::size_t at = std::size_t((key * 0x9E3779B97F4A7C15ull) >> 20) & m_mask;
        while (m_keys[at] != kEmpty && m_keys[at] != key)
            at = (at + 1) & m_mask;
        return at;
    }
    std::vector<std::uint64_t> m_keys;
    std::vector<int> m_counts;
    std::size_t m_mask = 0;
};

} // namespace

std::vector<Candidate> rank(std::vector<Hit> &hits, const Totals &totals, std::size_t limit)
{
    std::vector<Candidate> result;
    if (hits.empty())
        return result;
    auto coarseOf = [](const Hit &hit) { return long(std::floor((double(hit.trackFrame) - hit.queryFrame) / kCoarseBin)); };
    // Only tracks with many hits at all can have many on one line: a count per track (a flat
    // array, cheap) keeps the tracks worth a histogram, so the costly part sees few hits.
    std::uint32_t highest = 0;
    for (const Hit &hit : hits)
        highest = std::max(highest, hit.track);
    std::vector<std::uint32_t> perTrackHits(std::size_t(highest) + 1, 0);
    for (const Hit &hit : hits)
        ++perTrackHits[hit.track];
    std::uint32_t floor = 3;
    {
        std::vector<std::uint32_t> counts;
        for (std::uint32_t c : perTrackHits)
            if (c >= floor)
                counts.push_back(c);
        if (counts.size() > kHistogramTracks) {
            std::nth_element(counts.begin(), counts.begin() + std::ptrdiff_t(kHistogramTracks - 1), counts.end(), std::greater<>());
            floor = counts[kHistogramTracks - 1];
        }
    }
    std::size_t kept = 0;
    for (const Hit &hit : hits)
        kept += perTrackHits[hit.track] >= floor ? 1 : 0;
    BinCounts bins(kept);
    for (const Hit &hit : hits)
        if (perTrackHits[hit.track] >= floor)
            bins.add(BinCounts::keyOf(hit.track, coarseOf(hit)));

    // Per track: the best count in three adjacent coarse bins.
    struct Coarse {
        std::uint32_t track;
        int count;
        long bin; // first of the best three bins
    };
    std::vector<Coarse> perTrack;
    {
        // Track to its entry in perTrack, open-addressed: at most one entry per kept hit (a table
        // the size of every hit would cost more to clear than the rest of the ranking).
        std::size_t size = 64;
        while (size < kept * 2)
            size <<= 1;
        std::vector<std::uint32_t> slotTrack(size, 0);
        std::vector<std::uint32_t> slotIndex(size, 0);
        bins.forEach([&](std::uint64_t key, int count) {
            const auto track = std::uint32_t(key >> 32);
            const long bin = long(std::uint32_t(key)) - (1L << 30);
            // Every run of three bins that starts at an occupied bin.
            const int total = count + bins.count(BinCounts::keyOf(track, bin + 1)) + bins.count(BinCounts::keyOf(track, bin + 2));
            std::size_t at = std::size_t((std::uint64_t(track) * 0x9E3779B97F4A7C15ull) >> 20) & (size - 1);
            while (slotTrack[at] != 0 && slotTrack[at] != track + 1)
                at = (at + 1) & (size - 1);
            if (slotTrack[at] == 0) {
                slotTrack[at] = track + 1;
                slotIndex[at] = std::uint32_t(perTrack.size());
                perTrack.push_back(Coarse { track, total, bin });
                return;
            }
            Coarse &best = perTrack[slotIndex[at]];
            if (total > best.count || (total == best.count && bin < best.bin)) {
                best.count = total;
                best.bin = bin;
            }
        });
    }
    const std::size_t keep = std::min(perTrack.size(), kCoarseCandidates);
    std::partial_sort(perTrack.begin(), perTrack.begin() + std::ptrdiff_t(keep), perTrack.end(),
        [](const Coarse &a, const Coarse &b) { return a.count != b.count ? a.count > b.count : a.track < b.track; });
    perTrack.resize(keep);
    std::vector<Coarse> coarse;
    for (const Coarse &c : perTrack)
        if (c.count >= 3)
            coarse.push_back(c);
    // The hits near each candidate's line, in one pass.
    std::vector<std::vector<const Hit *>> nearOf(coarse.size());
    std::vector<std::uint8_t> candidateOf(perTrackHits.size(), 0); // 1 + index, 0 for none
    for (std::size_t c = 0; c < coarse.size(); ++c)
        candidateOf[coarse[c].track] = std::uint8_t(c + 1);
    for (const Hit &hit : hits)
        if (const std::size_t c = candidateOf[hit.track]; c != 0) {
            const long bin = coarseOf(hit);
            if (bin >= coarse[c - 1].bin - 1 && bin <= coarse[c - 1].bin + 3)
                nearOf[c - 1].push_back(&hit);
        }
    std::vector<int> hitsOf(coarse.size(), 0);
    for (std::size_t c = 0; c < coarse.size(); ++c)
        hitsOf[c] = int(perTrackHits[coarse[c].track]);

    for (std::size_t ci = 0; ci < coarse.size(); ++ci) {
        const Coarse &c = coarse[ci];
        const std::vector<const Hit *> &near = nearOf[ci];
        const Line line = fitLine(near);
        Candidate candidate;
        candidate.track = c.track;
        candidate.hits = hitsOf[ci];
        candidate.scale = line.scale;
        // Refine the offset to the mean of the inliers' offsets and count distinct anchors.
        double sum = 0.0;
        int count = 0;
        std::vector<float> anchors;
        for (const Hit *hit : near) {
            const double offset = double(hit->trackFrame) - line.scale * hit->queryFrame;
            if (std::abs(offset - line.offset) <= kInlierFrames) {
                sum += offset;
                ++count;
                anchors.push_back(hit->queryFrame);
            }
        }
        std::sort(anchors.begin(), anchors.end());
        anchors.erase(std::unique(anchors.begin(), anchors.end()), anchors.end());
        candidate.inliers = count;
        candidate.anchors = int(anchors.size());
        candidate.span = anchors.empty() ? 0.0f : anchors.back() - anchors.front();
        candidate.offsetFrames = count > 0 ? sum / count : line.offset;
        candidate.confidence = confidenceFor(candidate, totals);
        result.push_back(candidate);
    }
    std::sort(result.begin(), result.end(), [](const Candidate &a, const Candidate &b) {
        if (a.inliers != b.inliers)
            return a.inliers > b.inliers;
        return a.track < b.track;
    });
    if (result.size() > limit)
        result.resize(limit);
    return result;
}

} // namespace LandmarkScorer
