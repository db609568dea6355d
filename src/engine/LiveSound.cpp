/*
 * Reduces each captured buffer to target values and lets the shown values chase them frame by
 * frame. analyze() updates the noise floor first, and a buffer too close to it only clears the
 * targets; otherwise band energies, loudness and beat detection follow. step() then moves the
 * shown bands and level by elapsed time, and lets them fall to zero when analysis stops arriving.
 * The noise floor alone is shared across threads, under m_floorLock.
 */
#include "LiveSound.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <fftw3.h>
#include <memory>
#include <mutex>
#include <numbers>

namespace {

constexpr int kFrameLength = 1024;
constexpr int kBinCount = kFrameLength / 2;
constexpr float kFloorCap = 0.02f;

// The transform plan is made once and shared: plans are costly to make and, with fresh arrays
// passed to each run, safe to execute from any thread.
struct FftPlan {
    fftwf_plan plan = nullptr;
};

const FftPlan &fftSetup()
{
    static FftPlan setup;
    static std::once_flag once;
    std::call_once(once, [] {
        float *in = fftwf_alloc_real(kFrameLength);
        fftwf_complex *out = fftwf_alloc_complex(kBinCount + 1);
        if (in && out)
            setup.plan = fftwf_plan_dft_r2c_1d(kFrameLength, in, out, FFTW_ESTIMATE);
        // The arrays serve planning only; each run passes its own, also from FFTW's allocator so
        // that their alignment suits the plan.
        fftwf_free(in);
        fftwf_free(out);
    });
    return setup;
}

// Needs at least one sample, since it divides by the count; both callers check for empty input
// first.
float rootMeanSquare(const std::vector<float> &samples)
{
    double sum = 0.0;
    for (float s : samples)
        sum += static_cast<double>(s) * s;
    return static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

// A linear fall of `release` that stops at the target, or a fast rise by `attack`.
void follow(float &shown, float target, float attack, float release)
{
    if (shown < target)
        shown += attack * (target - shown);
    else
        shown = target <= shown - release ? shown - release : target;
}

} // namespace

void LiveSound::analyze(const std::vector<float> &samples, double sampleRate, double now)
{
    if (samples.empty())
        return;
    const float rms = rootMeanSquare(samples);

    float gate = 0.0f;
    {
        std::lock_guard guard(m_floorLock);
        const float cap = std::min(rms, kFloorCap);
        // Zero means no estimate yet, so the first buffer sets it. Later the floor creeps up by
        // 0.4 % of the gap but drops at once to a quieter buffer: at 0.002, an RMS of 0.01 lifts
        // it only to 0.002032.
        if (m_noiseFloor == 0.0f) {
            m_noiseFloor = cap;
        } else {
            const float candidate = m_noiseFloor + (rms - m_noiseFloor) * 0.004f;
            m_noiseFloor = std::max(0.0f, std::min(candidate, cap));
        }
        gate = m_noiseFloor * 1.8f;
    }

    if (rms < gate) {
        m_targetBands.fill(0.0f);
        m_targetLevel = 0.0f;
        m_lastAnalysis = now;
        m_averageLevel += (0.0f - m_averageLevel) * 0.12f;
        return;
    }

    const Bands raw = bandEnergies(samples, sampleRate);
    // The envelope jumps to a new peak and otherwise decays by 4 % per buffer. Its lower bound of
    // 0.3 keeps faint sound from being stretched to full height and the division below from
    // reaching zero.
    m_envelope
        = std::max(std::max(*std::max_element(raw.begin(), raw.end()), m_envelope * 0.96f), 0.3f);
    for (int i = 0; i < kBandCount; ++i) {
        // Example: raw 0.4 under an envelope of 0.8 gives 0.5^1.6 ≈ 0.33; with 0.1 before, the
        // onset of 0.23 adds half of itself, for a target near 0.445.
        const float shaped = std::pow(std::min(raw[i] * (1.0f / m_envelope), 1.0f), 1.6f);
        const float onset = std::max(shaped - m_previousBands[i], 0.0f);
        m_targetBands[i] = std::min(shaped + onset * 0.5f, 1.0f);
        m_previousBands[i] = shaped;
    }
    m_targetLevel = level(samples);
    m_lastAnalysis = now;

    // A beat must stand out from the running average and come over 0.18 s after the last: with an
    // average of 0.4 the level must pass 0.58. The average is updated afterwards, so a beat does
    // not raise its own threshold.
    if (m_targetLevel > 0.2f && m_targetLevel > m_averageLevel * 1.3f + 0.06f
        && now - m_lastBeat > 0.18) {
        m_beatPending = true;
        m_pulse = 1.0f;
        m_lastBeat = now;
    }
    m_averageLevel += (m_targetLevel - m_averageLevel) * 0.12f;
}

void LiveSound::step(double now)
{
    // The clamp keeps a long pause, or the very first step, from making one huge jump.
    const auto dt = static_cast<float>(std::clamp(now - m_lastStep, 0.001, 0.1));
    m_lastStep = now;
    const bool stale = now - m_lastAnalysis > 0.35;
    m_pulse = std::max(0.0f, m_pulse - 2.4f * dt);
    // Capped at 1 so that a rise cannot overshoot its target. The release of 5 per second takes a
    // full bar to zero in 0.2 s.
    const float attack = std::min(dt * 50.0f, 1.0f);
    const float release = dt * 5.0f;
    for (int i = 0; i < kBandCount; ++i)
        follow(m_bands[i], stale ? 0.0f : m_targetBands[i], attack, release);
    follow(m_level, stale ? 0.0f : m_targetLevel, attack, release);
}

void LiveSound::reset()
{
    m_bands.fill(0.0f);
    m_targetBands.fill(0.0f);
    m_previousBands.fill(0.0f);
    m_targetLevel = 0.0f;
    m_averageLevel = 0.0f;
    m_envelope = 0.3f;
    m_beatPending = false;
    m_level = 0.0f;
    m_pulse = 0.0f;
    std::lock_guard guard(m_floorLock);
    m_noiseFloor = 0.0f;
}

float LiveSound::noiseFloor() const
{
    std::lock_guard guard(m_floorLock);
    return m_noiseFloor;
}

LiveSound::Bands LiveSound::bandEnergies(const std::vector<float> &samples, double sampleRate)
{
    Bands result {};
    const FftPlan &setup = fftSetup();
    if (!setup.plan || !(sampleRate > 0.0))
        return result;

    std::unique_ptr<float, decltype(&fftwf_free)> frame(
        fftwf_alloc_real(kFrameLength), &fftwf_free);
    std::unique_ptr<fftwf_complex, decltype(&fftwf_free)> spectrum(
        fftwf_alloc_complex(kBinCount + 1), &fftwf_free);
    if (!frame || !spectrum)
        return result;

    // The newest 1024 samples at the start of the frame, zero-padded at the end.
    const std::size_t count = std::min<std::size_t>(samples.size(), kFrameLength);
    std::fill(frame.get(), frame.get() + kFrameLength, 0.0f);
    std::copy(samples.end() - static_cast<std::ptrdiff_t>(count), samples.end(), frame.get());
    // The normalised Hann window: 1 − cos scaled so that its mean square is 1.
    const double scale = std::sqrt(2.0 / 3.0);
    for (int n = 0; n < kFrameLength; ++n)
        frame.get()[n] *= static_cast<float>(
            scale * (1.0 - std::cos(2.0 * std::numbers::pi * n / kFrameLength)));
    fftwf_execute_dft_r2c(setup.plan, frame.get(), spectrum.get());

    // Twice the plain transform's magnitude, as the packed real FFT of the visuals reports it.
    std::array<float, kBinCount> magnitude {};
    for (int k = 1; k < kBinCount; ++k)
        magnitude[k] = 2.0f * std::hypot(spectrum.get()[k][0], spectrum.get()[k][1]);

    const double binWidth = sampleRate / kFrameLength;
    const double top = std::min(sampleRate / 2.0 - binWidth, 8000.0);
    const double ratio = top / 80.0;
    for (int i = 0; i < kBandCount; ++i) {
        const double low = 80.0 * std::pow(ratio, static_cast<double>(i) / kBandCount);
        const double high = 80.0 * std::pow(ratio, static_cast<double>(i + 1) / kBandCount);
        // Bin 0 is left out, and a band narrower than one bin still gets one. At 44 100 Hz the
        // first band, about 80 to 97 Hz, reads bins 1 and 2; neighbouring low bands can share a
        // bin.
        const int first = std::max(1, static_cast<int>(std::floor(low / binWidth)));
        const int last = std::min(
            kBinCount - 1, std::max(first, static_cast<int>(std::ceil(high / binWidth)) - 1));
        float peak = 0.0f;
        for (int k = first; k <= last; ++k)
            peak = std::max(peak, magnitude[k]);
        // The lower bound avoids the logarithm of zero. −80 dB maps to 0 and −25 dB to 1.
        const float a = std::max(peak / kFrameLength, 1e-7f);
        result[i] = std::clamp((20.0f * std::log10(a) + 80.0f) / 55.0f, 0.0f, 1.0f);
    }
    return result;
}

float LiveSound::level(const std::vector<float> &samples)
{
    if (samples.empty())
        return 0.0f;
    const double a = std::max(static_cast<double>(rootMeanSquare(samples)), 1e-6);
    // An RMS of 0.1 is −20 dB, which gives 0.7 here and about 0.81 after the power.
    const double x = std::clamp((20.0 * std::log10(a) + 55.0) / 50.0, 0.0, 1.0);
    return static_cast<float>(std::pow(x, 0.6));
}
