/*
 * Converts a signature to a versioned byte form and back. toBytes() writes a fixed header and then
 * one fixed-size record per peak; fromBytes() reads the same layout at fixed offsets and checks
 * each field before it builds a Signature. Any change to the order or width of a field must be
 * made in both.
 */
#include "Signature.h"

#include "CatalogueError.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

// "MRVS", then a format version; bump the version whenever the peak analysis changes, so that a
// stored signature from an older analysis is refused rather than matched wrongly.
constexpr std::uint32_t kMagic = 0x5356524d;
constexpr std::uint16_t kVersion = 1;
// Magic at offset 0, version at 4, duration at 6 and peak count at 14, 18 bytes in all. A peak is
// three floats and a flag byte, 13 bytes.
constexpr std::size_t kHeaderBytes = 4 + 2 + 8 + 4;
constexpr std::size_t kPeakBytes = 4 + 4 + 4 + 1;
constexpr std::uint32_t kMaximumPeaks = 1u << 20;

// Lowest byte first, whatever the machine's own byte order.
void put32(std::vector<std::uint8_t> &out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t get32(const std::uint8_t *in)
{
    return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 | std::uint32_t(in[3]) << 24;
}

// Floats travel as their bit patterns, so a round trip loses nothing.
void putFloat(std::vector<std::uint8_t> &out, float value) { put32(out, std::bit_cast<std::uint32_t>(value)); }
float getFloat(const std::uint8_t *in) { return std::bit_cast<float>(get32(in)); }

} // namespace

Signature::Signature(std::vector<SpectralPeak> peaks, double durationSeconds)
    : m_peaks(std::move(peaks))
    , m_duration(durationSeconds)
{
}

std::vector<std::uint8_t> Signature::toBytes() const
{
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderBytes + m_peaks.size() * kPeakBytes);
    put32(out, kMagic);
    out.push_back(static_cast<std::uint8_t>(kVersion & 0xff));
    out.push_back(static_cast<std::uint8_t>(kVersion >> 8));
    const auto duration = std::bit_cast<std::uint64_t>(m_duration);
    put32(out, static_cast<std::uint32_t>(duration));
    put32(out, static_cast<std::uint32_t>(duration >> 32));
    put32(out, static_cast<std::uint32_t>(m_peaks.size()));
    for (const SpectralPeak &peak : m_peaks) {
        putFloat(out, peak.frame);
        putFloat(out, peak.bin);
        putFloat(out, peak.strength);
        out.push_back(peak.sparse ? 1 : 0);
    }
    return out;
}

Signature Signature::fromBytes(std::span<const std::uint8_t> bytes)
{
    using CatalogueError::Code;
    if (bytes.size() < kHeaderBytes || get32(bytes.data()) != kMagic)
        throw CatalogueError::make(Code::badSignature, "unknown format");
    const std::uint16_t version = std::uint16_t(bytes[4] | bytes[5] << 8);
    if (version != kVersion)
        throw CatalogueError::make(Code::badSignature, "unsupported version " + std::to_string(version));
    const std::uint64_t durationBits = std::uint64_t(get32(bytes.data() + 6)) | std::uint64_t(get32(bytes.data() + 10)) << 32;
    const double duration = std::bit_cast<double>(durationBits);
    const std::uint32_t count = get32(bytes.data() + 14);
    // The size must fit the count exactly: two peaks need 18 + 26 = 44 bytes. This and the limit
    // on the count come before the reserve() that relies on them.
    if (!std::isfinite(duration) || duration < 0.0 || count > kMaximumPeaks
        || bytes.size() != kHeaderBytes + std::size_t(count) * kPeakBytes)
        throw CatalogueError::make(Code::badSignature, "truncated or inconsistent");

    std::vector<SpectralPeak> peaks;
    peaks.reserve(count);
    const std::uint8_t *in = bytes.data() + kHeaderBytes;
    // Peaks come frame by frame; sub-frame positions may step back by less than one frame.
    float lastFrame = 0.0f;
    for (std::uint32_t i = 0; i < count; ++i, in += kPeakBytes) {
        SpectralPeak peak { getFloat(in), getFloat(in + 4), getFloat(in + 8), in[12] != 0 };
        // After a peak at frame 10.6, one at 9.7 passes (10.7 is not below 10.6) and one at 9.5 is
        // refused. The comparison is with the previous peak, not with the highest so far.
        if (!std::isfinite(peak.frame) || !std::isfinite(peak.bin) || !std::isfinite(peak.strength) || peak.frame < 0.0f
            || peak.bin < 0.0f || peak.frame + 1.0f < lastFrame || in[12] > 1)
            throw CatalogueError::make(Code::badSignature, "peak " + std::to_string(i) + " is out of range");
        lastFrame = peak.frame;
        peaks.push_back(peak);
    }
    return Signature(std::move(peaks), duration);
}
