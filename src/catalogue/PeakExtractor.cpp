#include "PeakExtractor.h"

#include "FingerprintParameters.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>

using namespace Fingerprint;

namespace {

// Neighbourhoods, in frames and bins either side of the peak.
constexpr int kQueryFrames = 3;
constexpr int kQueryBins = 4;
constexpr int kSparseFrames = 6;
constexpr int kSparseBins = 9;
// How far above the local mean of its frame (natural log of power) a peak must stand.
constexpr float kQueryStrength = 2.0f;
constexpr float kSparseStrength = 2.5f;
// The local mean is taken over this many bins either side.
constexpr int kBackgroundBins = 24;
// Below this power (a sine at about -80 dBFS) a bin is silence and holds no peak.
constexpr float kPowerFloor = 1e-5f;
constexpr int kTaps = 63;

constexpr float kMinusInfinity = -std::numeric_limits<float>::infinity();

struct Tables {
    std::array<float, kTaps> lowPass {};
    std::vector<float> window;
    fftwf_plan plan = nullptr;
};

// FFTW's planner is not thread-safe; the plan is made once and executed on per-extractor arrays,
// which is.
const Tables &tables()
{
    static const Tables instance = [] {
        Tables t;
        // Windowed sinc at 4.6 kHz (of 44.1 kHz), Blackman window, unit gain at DC.
        const double cutoff = 4600.0 / 44100.0;
        double sum = 0.0;
        for (int i = 0; i < kTaps; ++i) {
            const double n = i - (kTaps - 1) / 2.0;
            const double sinc = n == 0.0 ? 2.0 * cutoff : std::sin(2.0 * std::numbers::pi * cutoff * n) / (std::numbers::pi * n);
            const double w = 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (kTaps - 1))
                + 0.08 * std::cos(4.0 * std::numbers::pi * i / (kTaps - 1));
            t.lowPass[i] = float(sinc * w);
            sum += sinc * w;
        }
        for (float &tap : t.lowPass)
            tap = float(tap / sum);
        t.window.resize(kFrameSize);
        for (int i = 0; i < kFrameSize; ++i)
            t.window[i] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kFrameSize));
        static std::mutex planner;
        std::lock_guard lock(planner);
        float *in = fftwf_alloc_real(kFrameSize);
        fftwf_complex *out = fftwf_alloc_complex(kFrameSize / 2 + 1);
        t.plan = fftwf_plan_dft_r2c_1d(kFrameSize, in, out, FFTW_ESTIMATE);
        fftwf_free(in);
        fftwf_free(out);
        return t;
    }();
    return instance;
}

struct Frame {
    std::array<float, kBinCount> power {}; // natural log of power
    std::array<float, kBinCount> nearMax {}; // max over the query's bins
    std::array<float, kBinCount> farMax {}; // max over the catalogue's bins
    std::array<float, kBinCount> background {};
    std::size_t index = 0;
};

void slidingMax(const std::array<float, kBinCount> &in, std::array<float, kBinCount> &out, int radius)
{
    for (int b = 0; b < kBinCount; ++b) {
        const int lo = std::max(0, b - radius);
        const int hi = std::min(kBinCount - 1, b + radius);
        float m = in[lo];
        for (int k = lo + 1; k <= hi; ++k)
            m = std::max(m, in[k]);
        out[b] = m;
    }
}

} // namespace

struct PeakExtractor::State {
    std::vector<float> input; // working-format samples not yet decimated
    std::vector<float> decimated; // analysis-rate samples not yet framed
    std::deque<Frame> frames; // the frames still needed to decide peaks
    std::size_t nextFrame = 0; // index of the next frame to make
    std::size_t nextDecision = 0; // index of the next frame whose peaks are decided
    float *fftIn = nullptr;
    fftwf_complex *fftOut = nullptr;

    State()
        : fftIn(fftwf_alloc_real(kFrameSize))
        , fftOut(fftwf_alloc_complex(kFrameSize / 2 + 1))
    {
    }
    ~State()
    {
        fftwf_free(fftIn);
        fftwf_free(fftOut);
    }

    void decimate()
    {
        const auto &lowPass = tables().lowPass;
        std::size_t start = 0;
        while (start + kTaps <= input.size()) {
            const float *x = input.data() + start;
            float acc = 0.0f;
            for (int j = 0; j < kTaps; ++j)
                acc += lowPass[j] * x[j];
            decimated.push_back(acc);
            start += kDecimation;
        }
        input.erase(input.begin(), input.begin() + std::ptrdiff_t(start));
    }

    void makeFrames(std::vector<SpectralPeak> &out)
    {
        const Tables &t = tables();
        std::size_t start = 0;
        while (start + kFrameSize <= decimated.size()) {
            for (int i = 0; i < kFrameSize; ++i)
                fftIn[i] = decimated[start + i] * t.window[i];
            fftwf_execute_dft_r2c(t.plan, fftIn, fftOut);
            Frame frame;
            frame.index = nextFrame++;
            const float floorLog = std::log(kPowerFloor);
            for (int b = 0; b < kBinCount; ++b) {
                const float p = fftOut[b][0] * fftOut[b][0] + fftOut[b][1] * fftOut[b][1];
                const float logPower = std::log(p + 1e-20f);
                frame.power[b] = logPower < floorLog ? kMinusInfinity : logPower;
            }
            slidingMax(frame.power, frame.nearMax, kQueryBins);
            slidingMax(frame.power, frame.farMax, kSparseBins);
            // Local mean of the log power, silence counted at the floor.
            std::array<double, kBinCount + 1> prefix {};
            for (int b = 0; b < kBinCount; ++b)
                prefix[b + 1] = prefix[b] + std::max(frame.power[b], floorLog);
            for (int b = 0; b < kBinCount; ++b) {
                const int lo = std::max(0, b - kBackgroundBins);
                const int hi = std::min(kBinCount, b + kBackgroundBins + 1);
                frame.background[b] = float((prefix[hi] - prefix[lo]) / (hi - lo));
            }
            frames.push_back(frame);
            start += kHop;
            decide(false, out);
        }
        decimated.erase(decimated.begin(), decimated.begin() + std::ptrdiff_t(start));
    }

    // Decides the peaks of every frame whose neighbourhood is complete (all frames at the end).
    void decide(bool flush, std::vector<SpectralPeak> &out)
    {
        while (nextDecision < nextFrame && (flush || nextDecision + kSparseFrames < nextFrame)) {
            decideFrame(nextDecision, out);
            ++nextDecision;
            while (!frames.empty() && frames.front().index + kSparseFrames < nextDecision)
                frames.pop_front();
        }
    }

    const Frame *frameAt(std::size_t index) const
    {
        if (frames.empty() || index < frames.front().index || index > frames.back().index)
            return nullptr;
        return &frames[index - frames.front().index];
    }

    bool isTimeMaximum(std::size_t t, int b, float v, int radius, bool far) const
    {
        for (int d = -radius; d <= radius; ++d) {
            if (d == 0 || (d < 0 && std::size_t(-d) > t))
                continue;
            const Frame *other = frameAt(t + d);
            if (!other)
                continue;
            const float m = far ? other->farMax[b] : other->nearMax[b];
            // Ties go to the earlier frame, so a plateau yields one peak.
            if (d < 0 ? m >= v : m > v)
                return false;
        }
        return true;
    }

    void decideFrame(std::size_t t, std::vector<SpectralPeak> &out) const
    {
        const Frame &f = *frameAt(t);
        const Frame *before = t > 0 ? frameAt(t - 1) : nullptr;
        const Frame *after = frameAt(t + 1);
        for (int b = kMinimumBin; b <= kMaximumBin; ++b) {
            const float v = f.power[b];
            if (v == kMinusInfinity || v != f.nearMax[b] || f.power[b - 1] >= v)
                continue;
            const float strength = v - f.background[b];
            if (strength < kQueryStrength || !isTimeMaximum(t, b, v, kQueryFrames, false))
                continue;
            const bool sparse = strength >= kSparseStrength && v == f.farMax[b] && isTimeMaximum(t, b, v, kSparseFrames, true);

            // Parabolic interpolation of the log power gives sub-bin and sub-frame positions.
            const float left = f.power[b - 1];
            const float right = f.power[b + 1];
            float binOffset = 0.0f;
            if (left != kMinusInfinity && right != kMinusInfinity) {
                const float denominator = left - 2.0f * v + right;
                if (denominator < 0.0f)
                    binOffset = std::clamp(0.5f * (left - right) / denominator, -0.5f, 0.5f);
            }
            float frameOffset = 0.0f;
            if (before && after) {
                const float a = before->power[b];
                const float c = after->power[b];
                if (a != kMinusInfinity && c != kMinusInfinity) {
                    const float denominator = a - 2.0f * v + c;
                    if (denominator < 0.0f)
                        frameOffset = std::clamp(0.5f * (a - c) / denominator, -0.5f, 0.5f);
                }
            }
            out.push_back(SpectralPeak { std::max(0.0f, float(t) + frameOffset), float(b) + binOffset, strength, sparse });
        }
    }
};

PeakExtractor::PeakExtractor()
    : m_state(std::make_unique<State>())
{
}

PeakExtractor::~PeakExtractor() = default;
PeakExtractor::PeakExtractor(PeakExtractor &&) noexcept = default;
PeakExtractor &PeakExtractor::operator=(PeakExtractor &&) noexcept = default;

void PeakExtractor::consume(const float *samples, std::size_t frames, std::vector<SpectralPeak> &out)
{
    State &s = *m_state;
    // Bounded work per step keeps the pending buffers small however large the chunk.
    constexpr std::size_t kStep = 1u << 16;
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(kStep, frames - done);
        s.input.insert(s.input.end(), samples + done, samples + done + n);
        done += n;
        s.decimate();
        s.makeFrames(out);
    }
}

void PeakExtractor::finish(std::vector<SpectralPeak> &out)
{
    m_state->decide(true, out);
}

std::size_t PeakExtractor::frameCount() const noexcept
{
    return m_state->nextFrame;
}
