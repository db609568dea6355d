/*
 * Turns audio files into plain float vectors, builds test signals from them and scores how alike
 * two passages sound. decode or slice yields a passage, mix sets other audio against it at a level
 * found with rms, and writeWav puts it on disk for a command started by run. spectralCorrelation
 * is the way into the unnamed namespace: logBands makes a table of band energies for each passage,
 * and correlation compares the two tables at one shift. The planner mutex is the only state this
 * code keeps between calls.
 */
#include "BenchAudio.h"

#include "MediaDecoder.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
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
    // The RIFF size leaves out its own first 8 bytes: the 44-byte header less 8 is 36, plus the
    // data.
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
    // With signal rms 0.2, noise rms 0.1 and 20 dB, the gain is 0.2 / 0.1 / 10 = 0.2, so the noise
    // ends at 0.02, a tenth of the signal. Silent noise gets gain 0, which avoids dividing by
    // zero.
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

namespace {

constexpr std::size_t kFrame = 4096;
constexpr std::size_t kHop = 1024;
constexpr int kSpectralBands = 48;

// Rows of kSpectralBands log energies, one per hop, of audio[start, start + frames).
std::vector<std::vector<double>> logBands(const Samples &audio, std::size_t start, std::size_t frames)
{
    static std::mutex planning; // FFTW's planner is not thread-safe
    std::vector<float> in(kFrame);
    std::vector<fftwf_complex> out(kFrame / 2 + 1);
    fftwf_plan plan;
    {
        std::lock_guard lock(planning);
        plan = fftwf_plan_dft_r2c_1d(int(kFrame), in.data(), out.data(), FFTW_ESTIMATE);
    }
    std::vector<int> bandOf(kFrame / 2 + 1, -1);
    for (std::size_t k = 1; k <= kFrame / 2; ++k) {
        const double hz = double(k) * 44100.0 / double(kFrame);
        // The upper limit must stay exclusive: 5000 Hz would give band 48, one past the last. Bin
        // 93, about 1001 Hz, gives 0.589 * 48, so band 28.
        if (hz >= 100.0 && hz < 5000.0)
            bandOf[k] = int(std::log(hz / 100.0) / std::log(50.0) * kSpectralBands);
    }
    std::vector<std::vector<double>> rows;
    // Only whole frames count: 529200 samples give 513 rows, and fewer than 4096 give none.
    for (std::size_t at = start; at + kFrame <= std::min(audio.size(), start + frames); at += kHop) {
        for (std::size_t i = 0; i < kFrame; ++i)
            in[i] = audio[at + i] * float(0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(kFrame)));
        fftwf_execute(plan);
        // The floor keeps the logarithm finite for a band without energy. Band 1 has no bin at
        // all, since bin 10 falls in band 0 and bin 11 in band 2; it stays constant and drops out
        // once correlation removes the mean.
        std::vector<double> row(kSpectralBands, 1e-9);
        for (std::size_t k = 1; k <= kFrame / 2; ++k)
            if (bandOf[k] >= 0)
                row[std::size_t(bandOf[k])] += double(out[k][0]) * out[k][0] + double(out[k][1]) * out[k][1];
        for (double &v : row)
            v = std::log(v);
        rows.push_back(std::move(row));
    }
    {
        std::lock_guard lock(planning);
        fftwf_destroy_plan(plan);
    }
    return rows;
}

// Needs from + a.size() <= b.size(), which the caller's loop ensures. The means cover just the
// compared rows of b, so they are worked out anew for each shift. A table that never varies gives
// 0.
double correlation(const std::vector<std::vector<double>> &a, const std::vector<std::vector<double>> &b, std::size_t from)
{
    const std::size_t n = a.size();
    std::vector<double> meanA(kSpectralBands, 0.0), meanB(kSpectralBands, 0.0);
    for (std::size_t t = 0; t < n; ++t)
        for (int f = 0; f < kSpectralBands; ++f) {
            meanA[std::size_t(f)] += a[t][std::size_t(f)] / double(n);
            meanB[std::size_t(f)] += b[from + t][std::size_t(f)] / double(n);
        }
    double dot = 0.0, ea = 0.0, eb = 0.0;
    for (std::size_t t = 0; t < n; ++t)
        for (std::size_t f = 0; f < std::size_t(kSpectralBands); ++f) {
            const double x = a[t][f] - meanA[f], y = b[from + t][f] - meanB[f];
            dot += x * y;
            ea += x * x;
            eb += y * y;
        }
    return ea > 0.0 && eb > 0.0 ? dot / std::sqrt(ea * eb) : 0.0;
}

} // namespace

double spectralCorrelation(const Samples &a, const Samples &b, double bStart, double maxLag)
{
    const auto rowsA = logBands(a, 0, a.size());
    const std::size_t from = std::size_t(std::max(0.0, (bStart - maxLag) * 44100.0));
    const auto rowsB = logBands(b, from, a.size() + std::size_t(2.0 * maxLag * 44100.0));
    // Stays -1 when a is shorter than one frame or b has fewer rows than a.
    double best = -1.0;
    for (std::size_t shift = 0; !rowsA.empty() && shift + rowsA.size() <= rowsB.size(); ++shift)
        best = std::max(best, correlation(rowsA, rowsB, shift));
    return best;
}

} // namespace BenchAudio
