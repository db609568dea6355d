#include "Landmarks.h"

#include "FingerprintParameters.h"

#include <algorithm>
#include <cmath>

namespace Landmarks {

namespace {

constexpr float kMinimumDelta = 4.0f; // frames: 93 ms
constexpr float kMaximumDelta = 48.0f; // frames: 1.1 s
constexpr float kDeltaStep = 1.022f;
constexpr float kBandsPerOctave = 32.0f;
constexpr float kRatioStepsPerOctave = 48.0f;
constexpr int kBandBits = 8;
constexpr int kRatioBits = 7;
constexpr int kDeltaBits = 7;
static_assert(kBandBits + kRatioBits + kDeltaBits == kHashBits);
constexpr int kBands = 1 << kBandBits;
constexpr int kRatioSteps = 1 << kRatioBits;
constexpr int kDeltaSteps = 1 << kDeltaBits;
// Targets per anchor: few in the catalogue (its size), many in a query (its recall).
constexpr int kCatalogueFanOut = 3;
constexpr int kQueryFanOut = 8;
// The scaled keys ask nine times as many per pair: fewer targets per anchor keep them affordable.
constexpr int kScaledFanOut = 4;
// The farthest scale hypotheses of a query, either side of 1.
constexpr float kProbeScale = 1.04f;

const float kLogDeltaStep = std::log(kDeltaStep);

bool inZone(const SpectralPeak &anchor, const SpectralPeak &target)
{
    const float ratio = target.bin / anchor.bin;
    return ratio >= 0.5f && ratio < 2.0f;
}

int bandOf(float bin)
{
    const float band = std::floor(kBandsPerOctave * std::log2(bin / float(Fingerprint::kMinimumBin)));
    return band < 0.0f || band >= kBands ? -1 : int(band);
}

int deltaStepOf(float delta)
{
    if (delta < kMinimumDelta || delta >= kMaximumDelta * kProbeScale)
        return -1;
    const float step = std::floor(std::log(delta / kMinimumDelta) / kLogDeltaStep);
    return step < 0.0f || step >= kDeltaSteps ? -1 : int(step);
}

int ratioStepOf(float ratio)
{
    const float step = std::floor(kRatioStepsPerOctave * std::log2(ratio)) + kRatioStepsPerOctave;
    return step < 0.0f || step >= kRatioSteps ? -1 : int(step);
}

std::uint32_t hashOf(int band, int ratio, int delta)
{
    return std::uint32_t(band) << (kRatioBits + kDeltaBits) | std::uint32_t(ratio) << kDeltaBits | std::uint32_t(delta);
}

std::vector<SpectralPeak> inTimeOrder(const std::vector<SpectralPeak> &peaks, bool sparseOnly)
{
    std::vector<SpectralPeak> ordered;
    ordered.reserve(peaks.size());
    for (const SpectralPeak &peak : peaks)
        if (!sparseOnly || peak.sparse)
            ordered.push_back(peak);
    std::stable_sort(ordered.begin(), ordered.end(), [](const SpectralPeak &a, const SpectralPeak &b) { return a.frame < b.frame; });
    return ordered;
}

} // namespace

std::vector<Landmark> forCatalogue(const std::vector<SpectralPeak> &peaks)
{
    const std::vector<SpectralPeak> sparse = inTimeOrder(peaks, true);
    struct Scored {
        Landmark landmark;
        float strength;
    };
    std::vector<Scored> out;
    out.reserve(sparse.size() * kCatalogueFanOut);
    for (std::size_t i = 0; i < sparse.size(); ++i) {
        const SpectralPeak &anchor = sparse[i];
        const int band = bandOf(anchor.bin);
        if (band < 0)
            continue;
        int paired = 0;
        for (std::size_t j = i + 1; j < sparse.size() && paired < kCatalogueFanOut; ++j) {
            const SpectralPeak &target = sparse[j];
            const float delta = target.frame - anchor.frame;
            if (delta >= kMaximumDelta)
                break;
            if (delta < kMinimumDelta || !inZone(anchor, target))
                continue;
            const int ratio = ratioStepOf(target.bin / anchor.bin);
            const int step = deltaStepOf(delta);
            if (ratio < 0 || step < 0)
                continue;
            out.push_back(Scored { Landmark { hashOf(band, ratio, step), std::uint32_t(std::lround(anchor.frame)) },
                std::min(anchor.strength, target.strength) });
            ++paired;
        }
    }
    // Dense music gives many more pairs a second than sparse music; past the bound, each second
    // keeps its strongest pairs, those most likely to survive noise and lossy coding.
    std::vector<Landmark> kept;
    kept.reserve(out.size());
    const auto secondFrames = std::uint32_t(std::lround(1.0 / Fingerprint::kFrameSeconds));
    std::vector<Scored> window;
    for (std::size_t i = 0; i < out.size();) {
        const std::uint32_t second = out[i].landmark.frame / secondFrames;
        std::size_t j = i;
        while (j < out.size() && out[j].landmark.frame / secondFrames == second)
            ++j;
        if (j - i > std::size_t(kMaximumPerSecond)) {
            window.assign(out.begin() + std::ptrdiff_t(i), out.begin() + std::ptrdiff_t(j));
            std::stable_sort(window.begin(), window.end(), [](const Scored &a, const Scored &b) { return a.strength > b.strength; });
            window.resize(std::size_t(kMaximumPerSecond));
            std::stable_sort(window.begin(), window.end(), [](const Scored &a, const Scored &b) { return a.landmark.frame < b.landmark.frame; });
            for (const Scored &s : window)
                kept.push_back(s.landmark);
        } else {
            for (std::size_t k = i; k < j; ++k)
                kept.push_back(out[k].landmark);
        }
        i = j;
    }
    return kept;
}

std::vector<Probe> forQuery(const std::vector<SpectralPeak> &peaks, Hypotheses hypotheses)
{
    const bool plain = hypotheses == Hypotheses::plain;
    // The plain keys from every peak as anchor (a peak that noise has made no longer the largest
    // of its wide neighbourhood still anchors its pairs); the scaled ones, nine times as many per
    // anchor, from the sparse peaks only.
    const std::vector<SpectralPeak> anchors = inTimeOrder(peaks, !plain);
    const std::vector<SpectralPeak> targets = inTimeOrder(peaks, true);
    // A change of tempo scales the times only; a change of speed scales the times by h and the
    // frequencies by 1 / h together: two families of hypotheses, each h half a step (about 2 %)
    // apart, out to kProbeScale either side of 1.
    struct Scale {
        float band;
        float time;
    };
    std::vector<Scale> scales = { { 1.0f, 1.0f } };
    if (!plain) {
        const float half = std::sqrt(kProbeScale);
        for (float h : { 1.0f / kProbeScale, 1.0f / half, half, kProbeScale }) {
            scales.push_back({ 1.0f, h });
            scales.push_back({ 1.0f / h, h });
        }
    }
    std::vector<Probe> out;
    std::vector<std::uint32_t> keys;
    for (const SpectralPeak &anchor : anchors) {
        keys.clear();
        int paired = 0;
        const std::size_t firstTarget = std::size_t(std::upper_bound(targets.begin(), targets.end(), anchor.frame,
                                                        [](float f, const SpectralPeak &p) { return f < p.frame; })
            - targets.begin());
        const int fanOut = plain ? kQueryFanOut : kScaledFanOut;
        for (std::size_t j = firstTarget; j < targets.size() && paired < fanOut; ++j) {
            const SpectralPeak &target = targets[j];
            const float delta = target.frame - anchor.frame;
            if (delta >= kMaximumDelta * kProbeScale)
                break;
            if (delta * kProbeScale < kMinimumDelta || !inZone(anchor, target))
                continue;
            const int ratio = ratioStepOf(target.bin / anchor.bin);
            if (ratio < 0)
                continue;
            ++paired;
            for (const Scale &scale : scales) {
                const int step = deltaStepOf(delta * scale.time);
                const int band = bandOf(anchor.bin * scale.band);
                if (step >= 0 && band >= 0)
                    keys.push_back(hashOf(band, ratio, step));
            }
        }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (std::uint32_t key : keys)
            out.push_back(Probe { key, anchor.frame });
    }
    return out;
}

} // namespace Landmarks
