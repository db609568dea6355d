#include "LandmarkScorer.h"

#include <algorithm>
#include <cmath>

namespace LandmarkScorer {

namespace {

constexpr int kCoarseBin = 16; // frames (0.37 s); a 4 % drift over 12 s spans two bins
constexpr std::size_t kCoarseCandidates = 12;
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

std::vector<Candidate> rank(std::vector<Hit> &hits, const Totals &totals, std::size_t limit)
{
    std::vector<Candidate> result;
    if (hits.empty())
        return result;
    auto coarseOf = [](const Hit &hit) { return long(std::floor((double(hit.trackFrame) - hit.queryFrame) / kCoarseBin)); };
    std::sort(hits.begin(), hits.end(), [&](const Hit &a, const Hit &b) {
        if (a.track != b.track)
            return a.track < b.track;
        return coarseOf(a) < coarseOf(b);
    });

    // Per track: the best count in three adjacent coarse bins.
    struct Coarse {
        std::uint32_t track;
        int count;
        std::size_t begin, end; // the track's hits
        long bin; // first of the best three bins
    };
    std::vector<Coarse> coarse;
    for (std::size_t i = 0; i < hits.size();) {
        std::size_t j = i;
        while (j < hits.size() && hits[j].track == hits[i].track)
            ++j;
        int bestCount = 0;
        long bestBin = 0;
        // Runs of equal coarse bins inside [i, j).
        std::vector<std::pair<long, int>> bins;
        for (std::size_t k = i; k < j;) {
            std::size_t l = k;
            const long bin = coarseOf(hits[k]);
            while (l < j && coarseOf(hits[l]) == bin)
                ++l;
            bins.emplace_back(bin, int(l - k));
            k = l;
        }
        for (std::size_t a = 0; a < bins.size(); ++a) {
            int count = 0;
            for (std::size_t b = a; b < bins.size() && bins[b].first <= bins[a].first + 2; ++b)
                count += bins[b].second;
            if (count > bestCount) {
                bestCount = count;
                bestBin = bins[a].first;
            }
        }
        coarse.push_back(Coarse { hits[i].track, bestCount, i, j, bestBin });
        i = j;
    }
    const std::size_t keep = std::min(coarse.size(), kCoarseCandidates);
    std::partial_sort(coarse.begin(), coarse.begin() + std::ptrdiff_t(keep), coarse.end(),
        [](const Coarse &a, const Coarse &b) { return a.count != b.count ? a.count > b.count : a.track < b.track; });
    coarse.resize(keep);

    for (const Coarse &c : coarse) {
        if (c.count < 3)
            continue;
        std::vector<const Hit *> near;
        for (std::size_t k = c.begin; k < c.end; ++k) {
            const long bin = coarseOf(hits[k]);
            if (bin >= c.bin - 1 && bin <= c.bin + 3)
                near.push_back(&hits[k]);
        }
        const Line line = fitLine(near);
        Candidate candidate;
        candidate.track = c.track;
        candidate.hits = int(c.end - c.begin);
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
