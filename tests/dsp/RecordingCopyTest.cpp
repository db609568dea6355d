/*
 * Checks RecordingCopy from both ends: a CAF made by RecordingWriter must turn into a WAV with
 * identical samples, and a broken one into an error with no file left. Both files are read back
 * through libsndfile, independently of the code under test.
 */
#include "RecordingCopy.h"

#include "MediaFixtures.h"
#include "RecordingWriter.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>

using MediaFixtures::TempDir;

namespace {

std::vector<float> readAll(const std::string &path, SF_INFO &info)
{
    // libsndfile wants the format field zero when it opens a file for reading.
    info = {};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return {};
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

} // namespace

// The players' copy of a recording holds the very samples, rate and channels of the recording.
TEST(RecordingCopy, WavCopyKeepsEverySampleTheRateAndTheChannels)
{
    TempDir folder;
    const std::string caf = folder.file("clip.caf");
    {
        // The block ends the writer's life, so the recording is closed before it is copied.
        auto writer = RecordingWriter::open(caf, AudioFormat { 48000.0, 2 });
        std::vector<float> interleaved(2 * 30000);
        // Each channel has its own pitch and level, so swapped or merged channels cannot pass.
        for (std::size_t i = 0; i < 30000; ++i) {
            interleaved[2 * i] = float(0.5 * std::sin(double(i) * 0.05));
            interleaved[2 * i + 1] = float(0.25 * std::sin(double(i) * 0.11));
        }
        writer->appendInterleaved(interleaved.data(), 30000);
        writer->close();
    }
    EXPECT_TRUE(RecordingCopy::needsCopy(caf));
    const std::string wav = folder.file("clip.wav");
    RecordingCopy::toWav(caf, wav);
    EXPECT_FALSE(RecordingCopy::needsCopy(wav));

    SF_INFO original {};
    SF_INFO copy {};
    const std::vector<float> a = readAll(caf, original);
    const std::vector<float> b = readAll(wav, copy);
    // The mask drops the sample encoding and compares the container alone.
    EXPECT_EQ(copy.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    EXPECT_EQ(copy.samplerate, 48000);
    EXPECT_EQ(copy.channels, 2);
    EXPECT_EQ(copy.frames, 30000);
    // Exact equality is meant: rounding to 16 bits would fail here.
    EXPECT_EQ(a, b);
}

TEST(RecordingCopy, WhatIsNoRecordingGivesAnErrorAndNoCopy)
{
    TempDir folder;
    const std::string broken = folder.file("broken.caf");
    std::ofstream(broken) << "caff and nothing after";
    // needsCopy says true for a file whose contents are useless and false for one that does not
    // exist, so true is no promise that toWav succeeds.
    EXPECT_TRUE(RecordingCopy::needsCopy(broken));
    EXPECT_FALSE(RecordingCopy::needsCopy(folder.file("missing.caf")));
    const std::string none = folder.file("none.wav");
    try {
        RecordingCopy::toWav(broken, none);
        ADD_FAILURE() << "no error";
    } catch (const AudioError &error) {
        EXPECT_EQ(error.domain(), RecordingCopy::kErrorDomain);
        EXPECT_EQ(error.code(), int(RecordingCopy::ErrorCode::cannotRead));
        EXPECT_FALSE(error.detail().empty());
    }
    EXPECT_FALSE(std::filesystem::exists(none));
}
