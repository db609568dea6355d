/*
 * Checks that signatures depend only on the audio and survive being stored as bytes. Seeded
 * synthetic music is signed either piece by piece through SignatureGenerator or as a whole buffer
 * through DeepSearch::signature, and the results are compared for equality. The byte tests then
 * turn a signature into bytes and back, and damage a good copy in one place at a time to see it
 * refused.
 */
#include "CatalogueError.h"
#include "DeepSearchMatch.h"
#include "DeepSearchVariant.h"
#include "SignatureGenerator.h"
#include "SyntheticMusic.h"

#include <gtest/gtest.h>

namespace {

// The capacity is the sample count, so one float is one frame.
PcmBufferPtr bufferOf(const std::vector<float> &samples)
{
    auto buffer = PcmBuffer::make(DeepSearch::workingFormat, std::uint32_t(samples.size()));
    buffer->append(samples.data(), std::uint32_t(samples.size()));
    return buffer;
}

TEST(Signature, SameForAnyChunkSize)
{
    const auto music = SyntheticMusic::make(7, 6.0);
    SignatureGenerator whole;
    whole.append(music.data(), music.size());
    const Signature expected = whole.signature();
    // Guards the comparison below, which two nearly empty signatures could pass without proving
    // much.
    ASSERT_GT(expected.peaks().size(), 50u);
    for (std::size_t chunk : { 1u, 2u, 3u, 5u, 7u, 17u, 511u, 997u, 4096u }) {
        SCOPED_TRACE(chunk);
        SignatureGenerator generator;
        // The last piece is cut to what is left: at 4096, 64 full pieces cover 262144 of the
        // 264600 samples and the last one holds 2456.
        for (std::size_t at = 0; at < music.size(); at += chunk)
            generator.append(music.data() + at, std::min(chunk, music.size() - at));
        EXPECT_EQ(generator.signature(), expected);
    }
}

TEST(Signature, SignsOnlyTheFirstTwelveSeconds)
{
    const auto music = SyntheticMusic::make(8, 14.0);
    // 12 seconds at 44100 frames are 529200; the next buffer has a single frame more, to catch a
    // limit that is off by one.
    const std::vector<float> exactly(music.begin(), music.begin() + 529200);
    const std::vector<float> onePlus(music.begin(), music.begin() + 529201);
    const Signature twelve = DeepSearch::signature(*bufferOf(exactly));
    EXPECT_EQ(DeepSearch::signature(*bufferOf(onePlus)), twelve);
    EXPECT_EQ(DeepSearch::signature(*bufferOf(music)), twelve);
    EXPECT_DOUBLE_EQ(twelve.duration(), 12.0);
    // Audio below the limit keeps its own length and is not padded to 12 seconds.
    const std::vector<float> shorter(music.begin(), music.begin() + 44100 * 5);
    EXPECT_DOUBLE_EQ(DeepSearch::signature(*bufferOf(shorter)).duration(), 5.0);
}

TEST(Signature, SilenceHasNoPeaks)
{
    const std::vector<float> silence(44100 * 12, 0.0f);
    EXPECT_TRUE(DeepSearch::signature(*bufferOf(silence)).empty());
}

TEST(Signature, RefusesAudioOutsideTheWorkingFormat)
{
    // The rate is the usual 44100, but there are two channels.
    auto stereo = PcmBuffer::make(AudioFormat { 44100.0, 2 }, 1000);
    try {
        DeepSearch::signature(*stereo);
        FAIL() << "no error";
    } catch (const AudioError &error) {
        EXPECT_EQ(error.domain(), "Catalogue");
        EXPECT_EQ(error.code(), int(CatalogueError::Code::badSignature));
    }
}

TEST(Signature, BytesRoundTrip)
{
    const auto music = SyntheticMusic::make(9, 12.0);
    const Signature signature = DeepSearch::signature(*bufferOf(music));
    EXPECT_EQ(Signature::fromBytes(signature.toBytes()), signature);
    // A signature without peaks must survive the trip as well.
    EXPECT_EQ(Signature::fromBytes(Signature().toBytes()), Signature());
}

TEST(Signature, MalformedBytesAreRefused)
{
    const auto music = SyntheticMusic::make(10, 3.0);
    const std::vector<std::uint8_t> good = DeepSearch::signature(*bufferOf(music)).toBytes();
    struct Case {
        const char *name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({ "empty", {} });
    cases.push_back({ "header only, cut", std::vector<std::uint8_t>(good.begin(), good.begin() + 10) });
    cases.push_back({ "one byte short", std::vector<std::uint8_t>(good.begin(), good.end() - 1) });
    // Each lambda changes its own copy, so the good bytes stay intact for the next case.
    cases.push_back({ "one byte more", [&] { auto b = good; b.push_back(0); return b; }() });
    cases.push_back({ "wrong magic", [&] { auto b = good; b[0] ^= 0xff; return b; }() });
    cases.push_back({ "future version", [&] { auto b = good; b[4] = 99; return b; }() });
    // Byte 17 is the last one before the peaks, which start at byte 18.
    cases.push_back({ "huge count", [&] { auto b = good; b[17] = 0xff; return b; }() });
    // Read as a little-endian float, these bytes give 0x7fc0 in the upper half: all exponent bits
    // set and a nonzero fraction, which is a NaN.
    cases.push_back({ "not a number in a peak", [&] { auto b = good; b[18 + 3] = 0x7f; b[18 + 2] = 0xc0; return b; }() });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Signature::fromBytes(c.bytes);
            // Unlike FAIL, this does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const AudioError &error) {
            EXPECT_EQ(error.code(), int(CatalogueError::Code::badSignature));
        }
    }
}

} // namespace
