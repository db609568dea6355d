#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

// Seeded material for the catalogue tests: "music" of chords whose notes start every quarter
// second with decaying harmonics, plus short noise bursts. Music of one note grid and one beat
// shares many note pairs by construction, like two songs in one key and tempo; audio that must be
// unrelated takes another beat and tuning.
namespace SyntheticMusic {

inline std::vector<float> make(std::uint32_t seed, double seconds, double beat = 0.25, double tuning = 110.0)
{
    constexpr double rate = 44100.0;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    const auto frames = std::size_t(seconds * rate);
    std::vector<float> out(frames, 0.0f);
    const std::size_t step = std::size_t(beat * rate);
    for (std::size_t start = 0; start < frames; start += step) {
        const int notes = 2 + int(random() % 3);
        for (int n = 0; n < notes; ++n) {
            const double frequency = tuning * std::pow(2.0, double(random() % 48) / 12.0);
            const double amplitude = 0.05 + 0.1 * unit(random);
            const double decay = 2.0 + 6.0 * unit(random);
            const std::size_t length = std::min(frames - start, std::size_t(0.6 * rate));
            for (std::size_t i = 0; i < length; ++i) {
                const double t = double(i) / rate;
                const double envelope = amplitude * std::exp(-decay * t);
                double v = 0.0;
                for (int h = 1; h <= 3; ++h)
                    v += std::sin(2.0 * std::numbers::pi * frequency * h * t) / h;
                out[start + i] += float(envelope * v);
            }
        }
        if (random() % 4 == 0)
            for (std::size_t i = 0; i < std::min(frames - start, std::size_t(0.03 * rate)); ++i)
                out[start + i] += 0.05f * noise(random);
    }
    return out;
}

inline void writeWav(const std::filesystem::path &path, const std::vector<float> &samples)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    const auto bytes = std::uint32_t(samples.size() * 2);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(44100);
    u32(44100 * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (float s : samples) {
        const auto v = std::int16_t(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
        out.write(reinterpret_cast<const char *>(&v), 2);
    }
}

// A fresh folder under the system's temporary folder, removed with the object.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::random_device device;
        m_path = std::filesystem::temp_directory_path() / ("murvane-catalogue-test-" + std::to_string(device()) + std::to_string(device()));
        std::filesystem::create_directories(m_path);
    }
    ~TemporaryFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;
    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace SyntheticMusic
