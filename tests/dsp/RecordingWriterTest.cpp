/*
 * Writes recordings through RecordingWriter and reads them back, once with libsndfile for the raw
 * samples and once with DeepSearch::load as the application would. A writer goes from `open`
 * through appends, planar or interleaved, to `close` or destruction. Failures must arrive as
 * AudioError with a RecordingWriter code, which expectError checks in one place.
 */
#include "RecordingWriter.h"

#include "DeepSearch.h"
#include "MediaFixtures.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <random>

using MediaFixtures::TempDir;

namespace {

struct FileContents {
    SF_INFO info {};
    std::vector<float> interleaved;
};

// A file that cannot be opened gives no samples rather than a failure here, so callers must check
// `info` before indexing.
FileContents readBack(const std::string &path)
{
    FileContents contents;
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &contents.info);
    if (!file)
        return contents;
    contents.interleaved.resize(static_cast<std::size_t>(contents.info.frames * contents.info.channels));
    sf_readf_float(file, contents.interleaved.data(), contents.info.frames);
    sf_close(file);
    return contents;
}

// Random samples make neighbouring frames and channels differ, so a shift by one frame or a
// channel swap shows. The fixed seed repeats the same audio on every run.
PcmBufferPtr noise(const AudioFormat &format, std::uint32_t frames, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    PcmBufferPtr buffer = PcmBuffer::make(format, frames);
    for (int c = 0; c < format.channelCount; ++c) {
        for (std::uint32_t i = 0; i < frames; ++i)
            buffer->channel(c)[i] = sample(generator);
    }
    buffer->setFrameLength(frames);
    return buffer;
}

// The call comes as a closure so that whatever it throws is raised inside the try. An AudioError
// ends here and does not reach the caller, which the last test relies on.
void expectError(const std::function<void()> &call, RecordingWriter::ErrorCode code)
{
    try {
        call();
        ADD_FAILURE() << "no error";
    } catch (const AudioError &error) {
        EXPECT_EQ(error.domain(), "RecordingWriter");
        EXPECT_EQ(error.code(), static_cast<int>(code));
        EXPECT_FALSE(error.detail().empty());
    }
}

} // namespace

// The same audio appended in chunks of any size gives the same file: catches frames lost or
// doubled at chunk edges and channels swapped while interleaving.
TEST(RecordingWriter, AnyChunkingWritesTheSameFloatCafFile)
{
    TempDir dir;
    const AudioFormat formats[] = { { 44100.0, 1 }, { 48000.0, 2 }, { 96000.0, 6 } };
    for (const AudioFormat &format : formats) {
        const PcmBufferPtr source = noise(format, 20'000, 7);
        // Several sizes do not divide 20,000 and leave a short last chunk: 7 gives 2857 full
        // chunks and one single frame, 4096 gives four and then 3616 frames.
        for (std::uint32_t chunk : { 1u, 2u, 3u, 5u, 7u, 17u, 511u, 997u, 4096u, 20'000u }) {
            SCOPED_TRACE(std::to_string(format.channelCount) + " channels, chunks of " + std::to_string(chunk));
            // Every round uses the same name, so open must also replace an existing file; leftover
            // frames would spoil the count.
            const std::string path = dir.file("clip.caf");
            auto writer = RecordingWriter::open(path, format);
            // One pointer per channel, each moved on by `done` frames, since the source is planar
            // and only the file is interleaved.
            std::vector<const float *> channels(static_cast<std::size_t>(format.channelCount));
            for (std::uint32_t done = 0; done < source->frameLength(); done += chunk) {
                for (int c = 0; c < format.channelCount; ++c)
                    channels[static_cast<std::size_t>(c)] = source->channel(c) + done;
                writer->append(channels.data(), std::min(chunk, source->frameLength() - done));
            }
            EXPECT_EQ(writer->framesWritten(), 20'000u);
            writer->close();

            const FileContents contents = readBack(path);
            EXPECT_EQ(contents.info.format, SF_FORMAT_CAF | SF_FORMAT_FLOAT);
            EXPECT_EQ(contents.info.samplerate, static_cast<int>(format.sampleRate));
            // Channels and frames are asserted because the loop below indexes by them; a shorter
            // file would be read past its end.
            ASSERT_EQ(contents.info.channels, format.channelCount);
            ASSERT_EQ(contents.info.frames, 20'000);
            // One flag gives one failure message instead of up to 120,000. Sample c of frame i
            // lies at i * channels + c, so in stereo frame 2, channel 1 is at 5.
            bool same = true;
            for (std::uint32_t i = 0; i < 20'000 && same; ++i) {
                for (int c = 0; c < format.channelCount; ++c)
                    same = same && contents.interleaved[i * format.channelCount + c] == source->channel(c)[i];
            }
            EXPECT_TRUE(same);
        }
    }
}

TEST(RecordingWriter, WritesBuffersAndInterleavedFramesThatTheDecoderReads)
{
    TempDir dir;
    const std::string path = dir.file("clip-2026-12-31-101500.caf");
    const AudioFormat stereo { 48000.0, 2 };
    auto writer = RecordingWriter::open(path, stereo);
    const PcmBufferPtr tone = MediaFixtures::sine(440.0, 96'000, stereo);
    writer->append(*tone);
    std::vector<float> interleaved(2 * 48'000);
    // The tone so far is 2 s, exactly 880 cycles of 440 Hz, so starting again from frame 0
    // continues it without a jump. Together that makes 144,000 frames, or 3 s.
    for (std::size_t i = 0; i < 48'000; ++i)
        interleaved[2 * i] = interleaved[2 * i + 1] = tone->channel(0)[i];
    writer->appendInterleaved(interleaved.data(), 48'000);

    // Readable with its true length before it is closed: a crash keeps what was recorded.
    EXPECT_EQ(readBack(path).info.frames, 144'000);
    // Destroyed without close on purpose: the file must load just as well afterwards.
    writer.reset();

    const PcmBufferPtr loaded = DeepSearch::load(path);
    // Seconds and Hz hold whatever rate load returns. A wrongly labelled rate would show: 48000 Hz
    // audio taken for 44100 Hz would measure about 404 Hz.
    EXPECT_NEAR(loaded->duration(), 3.0, 0.001);
    EXPECT_NEAR(MediaFixtures::dominantFrequency(*loaded), 440.0, 1.0);
}

TEST(RecordingWriter, FailuresAreReportedNotFatal)
{
    TempDir dir;
    using Code = RecordingWriter::ErrorCode;
    // Missing parent folders are an error; open does not create them.
    expectError([&] { RecordingWriter::open(dir.file("no/such/folder/clip.caf"), { 48000.0, 1 }); }, Code::cannotCreate);
    expectError([&] { RecordingWriter::open(dir.path().string(), { 48000.0, 1 }); }, Code::cannotCreate);
    // No rate, a fractional rate, which libsndfile's integer field cannot hold, and no channels.
    for (const AudioFormat &bad : { AudioFormat { 0.0, 1 }, AudioFormat { 44100.5, 1 }, AudioFormat { 48000.0, 0 } })
        expectError([&] { RecordingWriter::open(dir.file("bad.caf"), bad); }, Code::cannotCreate);

    auto writer = RecordingWriter::open(dir.file("mono.caf"), { 48000.0, 1 });
    const PcmBufferPtr stereo = MediaFixtures::sine(440.0, 100, { 48000.0, 2 });
    // A buffer with the wrong channel count is refused, and the writer can still be closed
    // normally after that.
    expectError([&] { writer->append(*stereo); }, Code::cannotWrite);
    writer->close();
    // Closing twice must be harmless, while appending after it is an error.
    writer->close();
    const PcmBufferPtr mono = MediaFixtures::sine(440.0, 100, { 48000.0, 1 });
    expectError([&] { writer->append(*mono); }, Code::cannotWrite);

    // A device that refuses every write: either the header or the first frames fail.
    try {
        // If open itself fails, the catch below expects cannotCreate. If it succeeds, expectError
        // deals with the append and nothing reaches that catch.
        auto full = RecordingWriter::open("/dev/full", { 48000.0, 1 });
        const PcmBufferPtr long_ = MediaFixtures::sine(440.0, 48'000, { 48000.0, 1 });
        expectError([&] { full->append(*long_); }, Code::cannotWrite);
    } catch (const AudioError &error) {
        EXPECT_EQ(error.code(), static_cast<int>(Code::cannotCreate));
    }
}
