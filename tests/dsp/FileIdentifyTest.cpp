/*
 * Checks how files are loaded for identification, how a stretch is sliced out of a buffer and how
 * its level is measured. The load tests make media with ffmpeg, pass it through
 * FileIdentify::loadAudio and compare length, pitch, progress reports and error codes. Loading
 * converts to the working format, stops at 300 s and reports progress about every 5 s, and the
 * durations of the fixtures are picked around those two figures. The slice and level tests use
 * buffers filled by hand and need no files.
 */
#include "FileIdentify.h"

#include "DeepSearchVariant.h"
#include "MediaFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using MediaFixtures::TempDir;

namespace {

// `rate` and `channels` describe the source file; the decoded buffer has the working format
// whatever they are.
struct Format {
    const char *name;
    const char *file;
    std::vector<std::string> encoder;
    int rate;
    int channels;
};

// One row per container and codec the file pipeline accepts; sources at other rates and with two
// channels exercise the conversion to the working format.
const std::vector<Format> &formats()
{
    // In the three video rows the picture is mapped first and the tone second, so taking the first
    // stream of the file would find no audio. The colour inputs are endless, and -shortest ends
    // the file with the tone.
    static const std::vector<Format> list = {
        { "mp3", "tone.mp3", { "-c:a", "libmp3lame", "-b:a", "128k" }, 44100, 2 },
        { "aac in m4a", "tone.m4a", { "-c:a", "aac", "-b:a", "96k" }, 48000, 2 },
        { "flac", "tone.flac", { "-c:a", "flac" }, 96000, 1 },
        { "wav", "tone.wav", { "-c:a", "pcm_s16le" }, 22050, 2 },
        { "aiff", "tone.aiff", { "-c:a", "pcm_s16be" }, 44100, 1 },
        { "ogg vorbis", "tone.ogg", { "-c:a", "libvorbis", "-q:a", "3" }, 44100, 2 },
        { "opus", "tone.opus", { "-c:a", "libopus", "-b:a", "64k" }, 48000, 2 },
        { "mp4 video", "tone.mp4",
            { "-f", "lavfi", "-i", "color=c=blue:size=64x64:rate=10", "-shortest", "-map", "1:v", "-map", "0:a",
                "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac" },
            44100, 2 },
        { "mkv video", "tone.mkv",
            { "-f", "lavfi", "-i", "color=c=red:size=64x64:rate=10", "-shortest", "-map", "1:v", "-map", "0:a",
                "-c:v", "mpeg4", "-c:a", "flac" },
            48000, 1 },
        { "webm video", "tone.webm",
            { "-f", "lavfi", "-i", "color=c=green:size=64x64:rate=10", "-shortest", "-map", "1:v", "-map", "0:a",
                "-c:v", "libvpx", "-deadline", "realtime", "-c:a", "libopus" },
            48000, 2 },
    };
    return list;
}

void expectError(const std::string &path, FileIdentify::ErrorCode code, const char *message)
{
    try {
        FileIdentify::loadAudio(path);
        ADD_FAILURE() << "no error for " << path;
    } catch (const AudioError &error) {
        EXPECT_EQ(error.domain(), "FileIdentify");
        // detail() is printed on a mismatch to show what lay behind the error.
        EXPECT_EQ(error.code(), static_cast<int>(code)) << error.detail();
        EXPECT_STREQ(error.what(), message);
    }
}

} // namespace

TEST(FileIdentifyLoad, EveryFormatDecodesToItsDurationAndPitchWithOneProgressCall)
{
    TempDir dir;
    for (const auto &format : formats()) {
        SCOPED_TRACE(format.name);
        const std::string path = dir.file(format.file);
        // 7 s passes the 5 s mark once and stays short of 10 s, so exactly one report is due.
        ASSERT_TRUE(MediaFixtures::makeTone(path, 7.0, format.encoder, 440.0, format.rate, format.channels));

        std::vector<double> reports;
        const PcmBufferPtr buffer = FileIdentify::loadAudio(path, [&](double s) { reports.push_back(s); });

        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->format(), DeepSearch::workingFormat);
        // The capacity is that of the longest allowed result, 300 s, however short the file is.
        EXPECT_EQ(buffer->frameCapacity(), FileIdentify::kMaximumFrames);
        // Lossy codecs work in whole frames and add padding, so the duration can't be expected to
        // match to the sample.
        EXPECT_NEAR(buffer->duration(), 7.0, 0.03);
        EXPECT_NEAR(MediaFixtures::dominantFrequency(*buffer), 440.0, 1.0);
        // Fatal, because reports[0] is read next.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_GE(reports[0], 5.0);
        EXPECT_LT(reports[0], 5.1);
    }
}

TEST(FileIdentifyLoad, TenMinuteFileStopsAtExactlyThreeHundredSecondsWithSteadyProgress)
{
    TempDir dir;
    const std::string path = dir.file("long.flac");
    // Twice the limit and at half the working rate, so the cap has to count converted frames, not
    // source frames.
    ASSERT_TRUE(MediaFixtures::makeTone(path, 600.0, { "-c:a", "flac" }, 440.0, 22050, 1));

    std::vector<double> reports;
    const PcmBufferPtr buffer = FileIdentify::loadAudio(path, [&](double s) { reports.push_back(s); });

    ASSERT_TRUE(buffer);
    // 300 s × 44 100 = 13 230 000, with no frame over from the last chunk.
    EXPECT_EQ(buffer->frameLength(), 13'230'000u);
    EXPECT_EQ(buffer->frameCapacity(), 13'230'000u);
    // Each report comes at the first chunk that completes 5 s more than the last report, so the
    // steps are 5 s plus less than one chunk, and the count is 59 or 60 depending on the chunking.
    ASSERT_GE(reports.size(), 59u);
    ASSERT_LE(reports.size(), 60u);
    EXPECT_GE(reports.front(), 5.0);
    EXPECT_LT(reports.front(), 5.1);
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GE(reports[i] - reports[i - 1], 5.0) << i;
        EXPECT_LT(reports[i] - reports[i - 1], 5.1) << i;
    }
    // Progress must not run past the audio that is kept, though the file goes on to 600 s.
    EXPECT_LE(reports.back(), 300.0);
}

TEST(FileIdentifyLoad, ShortFileReportsNoProgress)
{
    TempDir dir;
    const std::string path = dir.file("short.wav");
    // Just under the first 5 s mark. PCM has no padding, so the length is exact: 4.9 × 44 100 =
    // 216 090.
    ASSERT_TRUE(MediaFixtures::makeTone(path, 4.9, { "-c:a", "pcm_s16le" }));
    int calls = 0;
    const PcmBufferPtr buffer = FileIdentify::loadAudio(path, [&](double) { ++calls; });
    EXPECT_EQ(buffer->frameLength(), 216'090u);
    EXPECT_EQ(calls, 0);
}

TEST(FileIdentifyLoad, BadInputFailsWithItsCode)
{
    TempDir dir;
    using Code = FileIdentify::ErrorCode;

    // The file itself is sound and opens, so it must be told apart from one that can't be read.
    const std::string silentVideo = dir.file("silent.mp4");
    ASSERT_TRUE(MediaFixtures::ffmpeg({ "-f", "lavfi", "-i", "color=c=black:size=64x64:rate=10:duration=2", "-c:v",
        "libx264", "-preset", "ultrafast", silentVideo }));
    expectError(silentVideo, Code::noAudioTrack, "The file has no audio track");

    const std::string empty = dir.file("empty.mp3");
    // Opening a temporary stream and closing it creates a file of zero bytes.
    std::ofstream(empty).close();
    expectError(empty, Code::cannotRead, "Cannot read the file");

    // The name promises audio but the contents are plain text.
    const std::string text = dir.file("notes.m4a");
    std::ofstream(text) << "These are not the sounds you are looking for.\n";
    expectError(text, Code::cannotRead, "Cannot read the file");

    expectError(dir.file("missing.flac"), Code::cannotRead, "Cannot read the file");
    // A folder exists as a path but is not a file; it must give the same error as a missing one.
    expectError(dir.path().string(), Code::cannotRead, "Cannot read the file");

    // The movie atom comes last in a plain mp4, so a cut-off file has no index to read.
    const std::string whole = dir.file("whole.m4a");
    ASSERT_TRUE(MediaFixtures::makeTone(whole, 3.0, { "-c:a", "aac" }));
    const std::string cut = dir.file("cut.m4a");
    MediaFixtures::copyPrefix(whole, cut, std::filesystem::file_size(whole) / 2);
    expectError(cut, Code::cannotRead, "Cannot read the file");

    // Nothing but a header: the stream exists and holds no frame.
    const std::string headerOnly = dir.file("header.wav");
    // bitexact and the dropped metadata keep ffmpeg from writing an extra chunk ahead of the data,
    // so that the samples begin right at byte 44.
    ASSERT_TRUE(MediaFixtures::makeTone(headerOnly, 1.0, { "-c:a", "pcm_s16le", "-fflags", "+bitexact", "-map_metadata", "-1" }));
    std::filesystem::resize_file(headerOnly, 44); // the canonical RIFF header, up to the data chunk's size
    expectError(headerOnly, Code::emptyTrack, "The audio track is empty");
}

TEST(FileIdentifyLoad, FilesThatAreOnlyPartlyRightStillDecode)
{
    TempDir dir;
    // The contents decide, not the name.
    const std::string misnamed = dir.file("really-an-mp3.wav");
    // -f mp3 overrides the container ffmpeg would choose from the .wav name.
    ASSERT_TRUE(MediaFixtures::makeTone(misnamed, 3.0, { "-f", "mp3", "-c:a", "libmp3lame" }));
    EXPECT_NEAR(FileIdentify::loadAudio(misnamed)->duration(), 3.0, 0.05);

    // A download cut off half-way gives the half that arrived.
    const std::string whole = dir.file("whole.mp3");
    // At a constant bit rate half the bytes hold half the time, so 6 s become about 3 s.
    ASSERT_TRUE(MediaFixtures::makeTone(whole, 6.0, { "-c:a", "libmp3lame", "-b:a", "128k" }));
    const std::string half = dir.file("half.mp3");
    MediaFixtures::copyPrefix(whole, half, std::filesystem::file_size(whole) / 2);
    EXPECT_NEAR(FileIdentify::loadAudio(half)->duration(), 3.0, 0.2);
}

TEST(FileIdentifyLoad, TenHourFileGivesItsFirstFiveMinutesOnly)
{
    TempDir dir;
    // Ten hours of 8 kHz silence as 8-bit PCM: written in a second or two, 288 MB on disk.
    const std::string path = dir.file("ten-hours.wav");
    ASSERT_TRUE(MediaFixtures::ffmpeg({ "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "36000", "-c:a",
        "pcm_u8", path }));
    const PcmBufferPtr buffer = FileIdentify::loadAudio(path);
    // Silence still decodes to frames, so it fills the buffer to the cap and is not taken for an
    // empty track.
    EXPECT_EQ(buffer->frameLength(), FileIdentify::kMaximumFrames);
}

TEST(FileIdentifySlice, CutsFramesAtTheGivenSeconds)
{
    // At 1000 frames per second a frame is a millisecond, so the seconds in the table read
    // directly as frame numbers.
    const AudioFormat stereo { 1000.0, 2 };
    PcmBufferPtr buffer = PcmBuffer::make(stereo, 35'000);
    // Each sample holds its own frame number, plus 0.5 in the second channel, so one value tells
    // both where it came from and from which channel. A float holds all of these exactly.
    for (int c = 0; c < 2; ++c) {
        for (std::uint32_t i = 0; i < 35'000; ++i)
            buffer->channel(c)[i] = static_cast<float>(i) + 0.5f * c;
    }
    buffer->setFrameLength(35'000);

    // `same` marks cases where no whole frame would be left; slice() then gives back its input,
    // and `first` and `count` are not looked at. Starts and lengths are cut to whole frames:
    // 1.0009 s is frame 1000 and 0.0019 s is 1 frame. An end past the buffer is clipped, so 30 s +
    // 12 s leaves 5000 frames. A negative start moves to 0 and keeps the full length: -2 s with 1
    // s gives frames 0 to 999.
    const struct {
        const char *name;
        double start;
        double seconds;
        bool same;
        std::uint32_t first;
        std::uint32_t count;
    } cases[] = {
        { "inside", 3.0, 12.0, false, 3'000, 12'000 },
        { "runs past the end", 30.0, 12.0, false, 30'000, 5'000 },
        { "start at the end", 35.0, 1.0, true, 0, 0 },
        { "start beyond the end", 40.0, 1.0, true, 0, 0 },
        { "no length", 1.0, 0.0, true, 0, 0 },
        { "less than a frame", 1.0, 0.0004, true, 0, 0 },
        { "fractional start truncates", 1.0009, 0.0019, false, 1'000, 1 },
        { "last frame", 34.999, 1.0, false, 34'999, 1 },
        { "negative start counts from 0", -2.0, 1.0, false, 0, 1'000 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PcmBufferPtr result = FileIdentify::slice(buffer, c.start, c.seconds);
        if (c.same) {
            // Pointer equality: the whole buffer comes back, not an empty one, so callers can't
            // tell from the length that nothing was cut.
            EXPECT_EQ(result, buffer);
            continue;
        }
        ASSERT_NE(result, buffer);
        EXPECT_EQ(result->format(), stereo);
        // Fatal, since the checks below read frame count - 1.
        ASSERT_EQ(result->frameLength(), c.count);
        for (int channel = 0; channel < 2; ++channel) {
            EXPECT_EQ(result->channel(channel)[0], static_cast<float>(c.first) + 0.5f * channel);
            EXPECT_EQ(result->channel(channel)[c.count - 1], static_cast<float>(c.first + c.count - 1) + 0.5f * channel);
        }
    }
}

TEST(FileIdentifyRms, MeasuresTheFirstChannel)
{
    // Room for 100 frames but none set: the mean over zero frames must come out as 0, not NaN.
    PcmBufferPtr empty = PcmBuffer::make(DeepSearch::workingFormat, 100);
    EXPECT_EQ(FileIdentify::rms(*empty), 0.0f);

    PcmBufferPtr constant = PcmBuffer::make({ 44100.0, 2 }, 1000);
    std::fill_n(constant->channel(0), 1000, 0.5f);
    // The louder second channel would show if it were counted: averaging both would give about
    // 0.79 instead of 0.5.
    std::fill_n(constant->channel(1), 1000, 1.0f);
    constant->setFrameLength(1000);
    EXPECT_FLOAT_EQ(FileIdentify::rms(*constant), 0.5f);

    // 441 Hz at 44 100 is 100 frames per period, so the buffer holds 441 whole periods and no
    // partial one shifts the result from 1 / √2, about 0.7071.
    const PcmBufferPtr tone = MediaFixtures::sine(441.0, 44'100, DeepSearch::workingFormat, 1.0f);
    EXPECT_NEAR(FileIdentify::rms(*tone), 1.0 / std::sqrt(2.0), 1e-4);
}
