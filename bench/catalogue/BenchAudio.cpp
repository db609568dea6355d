#include "BenchAudio.h"

#include "MediaDecoder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace BenchAudio {

Samples decode(const std::string &path)
{
    Samples out;
    auto decoder = MediaDecoder::open(path);
    decoder->decode([&](const float *samples, std::size_t frames) {
        out.insert(out.end(), samples, samples + frames);
        return true;
    });
    return out;
}

void writeWav(const std::string &path, const Samples &samples)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    const std::uint32_t bytes = std::uint32_t(samples.size() * 4);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3); // IEEE float
    u16(1);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(32);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char *>(samples.data()), std::streamsize(bytes));
}

bool run(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

Samples slice(const Samples &audio, std::size_t start, std::size_t frames)
{
    if (start >= audio.size())
        return {};
    const std::size_t end = std::min(audio.size(), start + frames);
    return Samples(audio.begin() + std::ptrdiff_t(start), audio.begin() + std::ptrdiff_t(end));
}

double rms(const Samples &audio)
{
    double sum = 0.0;
    for (float s : audio)
        sum += double(s) * s;
    return audio.empty() ? 0.0 : std::sqrt(sum / double(audio.size()));
}

Samples mix(const Samples &signal, const Samples &noise, double snrDb)
{
    const double s = rms(signal);
    const double n = rms(noise);
    const double gain = n > 0.0 ? s / n / std::pow(10.0, snrDb / 20.0) : 0.0;
    Samples out(signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i)
        out[i] = float(signal[i] + gain * noise[i % noise.size()]);
    return out;
}

Samples pinkNoise(std::size_t frames, std::mt19937 &random)
{
    // Paul Kellet's economy filter over white noise.
    std::normal_distribution<float> white(0.0f, 1.0f);
    Samples out(frames);
    float b0 = 0, b1 = 0, b2 = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const float w = white(random);
        b0 = 0.99765f * b0 + w * 0.0990460f;
        b1 = 0.96300f * b1 + w * 0.2965164f;
        b2 = 0.57000f * b2 + w * 1.0526913f;
        out[i] = 0.1f * (b0 + b1 + b2 + w * 0.1848f);
    }
    return out;
}

} // namespace BenchAudio
