#pragma once

#include <array>
#include <mutex>
#include <vector>

// Turns the captured live audio into a few slowly moving numbers for the listening visuals: 24
// logarithmic band values, a loudness, a beat flash and a one-shot beat flag, plus an adaptive
// estimate of the room's noise level that gates its own analysis and serves the live analyzer's
// room-noise test.
//
// analyze() sets targets once per captured buffer; step() moves the shown values toward them once
// per drawn frame. Both, reset() and the reads of the shown values belong to the GUI thread. Only
// noiseFloor() may be read from any thread: it is guarded by its own lock. Times are seconds on
// the callers' clock; the class never reads a clock itself.
class LiveSound {
public:
    static constexpr int kBandCount = 24;
    using Bands = std::array<float, kBandCount>;

    LiveSound() = default;

    void analyze(const std::vector<float> &samples, double sampleRate, double now);
    void step(double now);
    void reset();

    // The 24 raw band values of one buffer (the loudest bin of each band, in dB mapped to 0…1).
    static Bands bandEnergies(const std::vector<float> &samples, double sampleRate);
    // Loudness of one buffer: RMS in dBFS from −55 to −5 mapped to 0…1, then to the power 0.6.
    static float level(const std::vector<float> &samples);

    const Bands &bands() const { return m_bands; }
    float level() const { return m_level; }
    float pulse() const { return m_pulse; }
    bool beatPending() const { return m_beatPending; }
    // The backdrop takes the beat in the frame that shows it.
    void setBeatPending(bool pending) { m_beatPending = pending; }

    // Adaptive room-noise level (RMS), never above 0.02; safe to read from any thread.
    float noiseFloor() const;

    // Read for tests of the analysis itself.
    const Bands &targetBands() const { return m_targetBands; }
    float targetLevel() const { return m_targetLevel; }
    float envelope() const { return m_envelope; }
    float averageLevel() const { return m_averageLevel; }

private:
    Bands m_bands {};
    float m_level = 0.0f;
    float m_pulse = 0.0f;
    Bands m_targetBands {};
    float m_targetLevel = 0.0f;
    double m_lastAnalysis = -100.0;
    double m_lastStep = 0.0;
    float m_envelope = 0.3f;
    Bands m_previousBands {};
    float m_averageLevel = 0.0f;
    double m_lastBeat = -100.0;
    bool m_beatPending = false;
    float m_noiseFloor = 0.0f;
    mutable std::mutex m_floorLock;
};
