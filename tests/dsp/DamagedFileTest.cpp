// Damaged media must give a buffer or a clear error, never a crash, a hang or an out-of-range
// length. Files are cut and scrambled at random (seeded, so a failure can be replayed).

#include "DeepSearch.h"
#include "FileIdentify.h"
#include "MediaDecoder.h"
#include "MediaFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>

using MediaFixtures::TempDir;

namespace {

// One kind of media to damage: the file name inside the temporary folder and the encoder arguments
// handed to MediaFixtures::makeTone for it.
struct Source {
    const char *file;
    std::vector<std::string> encoder;
};

// With +faststart the m4a index sits at the front, so a cut can leave the index whole while the
// samples it points to are gone. The webm row adds a lavfi colour input and maps it ahead of the
// tone, so audio is the second stream; that colour source has no end of its own, hence -shortest.
const Source kSources[] = {
    { "a.mp3", { "-c:a", "libmp3lame" } },
    { "a.m4a", { "-c:a", "aac", "-movflags", "+faststart" } },
    { "a.flac", { "-c:a", "flac" } },
    { "a.wav", { "-c:a", "pcm_s16le" } },
    { "a.ogg", { "-c:a", "libvorbis" } },
    { "a.opus", { "-c:a", "libopus" } },
    { "a.webm", { "-f", "lavfi", "-i", "color=c=blue:size=32x32:rate=5", "-shortest", "-map", "1:v", "-map", "0:a",
                    "-c:v", "libvpx", "-deadline", "realtime", "-c:a", "libopus" } },
};

// Callers use size() - 1 as an upper bound, which needs at least one byte, so each asserts that
// the fixture was made before reading it.
std::vector<char> readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// `count` must not exceed bytes.size(), as nothing here checks it. Truncating matters because the
// same path is rewritten for each case: a shorter cut must not keep the tail of a longer one. A
// count of 0 leaves an empty file.
void writeAll(const std::string &path, const std::vector<char> &bytes, std::size_t count)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(count));
}

// Decodes with every entry point and checks what comes back; `label` names the case.
void expectSaneOutcome(const std::string &path, double wholeSeconds, const std::string &label)
{
    SCOPED_TRACE(label);
    const auto started = std::chrono::steady_clock::now();
    try {
        const PcmBufferPtr buffer = FileIdentify::loadAudio(path);
        // A fatal assertion returns from this helper alone; the caller's loop goes on with the
        // next damaged file.
        ASSERT_TRUE(buffer);
        EXPECT_GT(buffer->frameLength(), 0u);
        // Damage may make a decoder emit a frame of garbage, but not minutes of audio.
        EXPECT_LT(buffer->duration(), wholeSeconds + 2.0);
        // One NaN or infinite sample would carry through the sum of squares, so a single check
        // stands for all the samples measured.
        EXPECT_TRUE(std::isfinite(FileIdentify::rms(*buffer)));
    } catch (const AudioError &error) {
        // Other exception types are not caught here and fail the test.
        EXPECT_EQ(error.domain(), "FileIdentify");
        EXPECT_GE(error.code(), 1);
        EXPECT_LE(error.code(), 5);
    }
    // The decoder gets its own try block, so it is exercised even when loadAudio has already
    // thrown on the same file.
    try {
        const auto decoder = MediaDecoder::open(path);
        (void)decoder->metadata();
        decoder->decode([](const float *, std::size_t frames) { return frames > 0; });
    } catch (const AudioError &error) {
        EXPECT_EQ(error.domain(), "FileIdentify");
    }
    // One limit covers both decodes together, measured after they have returned or thrown.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

} // namespace

TEST(DamagedFiles, RandomTruncationsDecodeOrFailCleanly)
{
    TempDir dir;
    // One engine runs through all the sources, so adding or moving a row in kSources changes the
    // random cuts of the rows after it.
    std::mt19937 random(20261231);
    for (const Source &source : kSources) {
        const std::string whole = dir.file(source.file);
        ASSERT_TRUE(MediaFixtures::makeTone(whole, 3.0, source.encoder, 440.0, 44100, 2)) << source.file;
        const std::vector<char> bytes = readAll(whole);
        // Eight fixed cuts, from an empty file to one that lacks just its last byte, plus 24
        // random ones make 32 per source. The fixed values need a fixture of at least 1000 bytes.
        std::vector<std::size_t> cuts { 0, 1, 4, 12, 44, 100, 1000, bytes.size() - 1 };
        std::uniform_int_distribution<std::size_t> position(0, bytes.size() - 1);
        for (int i = 0; i < 24; ++i)
            cuts.push_back(position(random));
        const std::string damaged = dir.file(std::string("cut-") + source.file);
        for (std::size_t cut : cuts) {
            writeAll(damaged, bytes, cut);
            expectSaneOutcome(damaged, 3.0, std::string(source.file) + " cut at " + std::to_string(cut));
        }
    }
}

TEST(DamagedFiles, ScrambledBytesDecodeOrFailCleanly)
{
    TempDir dir;
    std::mt19937 random(7);
    for (const Source &source : kSources) {
        const std::string whole = dir.file(source.file);
        ASSERT_TRUE(MediaFixtures::makeTone(whole, 3.0, source.encoder, 440.0, 44100, 2)) << source.file;
        const std::vector<char> bytes = readAll(whole);
        std::uniform_int_distribution<std::size_t> position(0, bytes.size() - 1);
        std::uniform_int_distribution<int> value(0, 255);
        const std::string damaged = dir.file(std::string("scrambled-") + source.file);
        for (int round = 0; round < 16; ++round) {
            // Each round starts from the undamaged bytes, so damage does not add up between
            // rounds.
            std::vector<char> copy = bytes;
            // The first rounds hit the headers, where lengths and counts live; later ones anywhere.
            const std::size_t span = round < 6 ? std::min<std::size_t>(bytes.size(), 512) : bytes.size();
            // Rounds 0 to 5 draw from this range; for a file of 512 bytes or more that is offsets
            // 0 to 511.
            std::uniform_int_distribution<std::size_t> where(0, span - 1);
            // Round r makes r + 1 hits: one in round 0, sixteen in round 15. Hits may fall on the
            // same byte, or write the value already there, so fewer bytes can really change.
            for (int hit = 0; hit < 1 + round; ++hit)
                copy[round < 6 ? where(random) : position(random)] = static_cast<char>(value(random));
            writeAll(damaged, copy, copy.size());
            expectSaneOutcome(damaged, 3.0, std::string(source.file) + " scrambled, round " + std::to_string(round));
        }
    }
}

TEST(DamagedFiles, LoadForDeepSearchSurvivesTheSameDamage)
{
    TempDir dir;
    const std::string whole = dir.file("clip.caf");
    ASSERT_TRUE(MediaFixtures::makeTone(whole, 2.0, { "-c:a", "pcm_f32le" }));
    const std::vector<char> bytes = readAll(whole);
    std::mt19937 random(11);
    std::uniform_int_distribution<std::size_t> position(0, bytes.size() - 1);
    const std::string damaged = dir.file("damaged.caf");
    for (int i = 0; i < 24; ++i) {
        // The first four cuts are 0, 16, 32 and 48 bytes, at the very start of the file; the other
        // twenty fall anywhere.
        const std::size_t cut = i < 4 ? static_cast<std::size_t>(i) * 16 : position(random);
        writeAll(damaged, bytes, cut);
        SCOPED_TRACE(cut);
        try {
            const PcmBufferPtr buffer = DeepSearch::load(damaged);
            // Damage here is truncation, so the result may be shorter than the 2 s tone but not
            // longer, give or take 10 ms.
            EXPECT_LE(buffer->duration(), 2.01);
        } catch (const AudioError &error) {
            EXPECT_EQ(error.domain(), "FileIdentify");
        }
    }
}

namespace {

// Bytes this process has read so far, from any file.
long long bytesRead()
{
    // Linux lists one "name: value" pair per line here. rchar counts bytes returned by read calls
    // even when they come from the page cache, so a cached file is counted too. The result is -1
    // if the entry can't be read, which the caller asserts against.
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

} // namespace

// A large file with no audio in it (all zeros, sparse on disk) makes a parser look for a frame
// forever; every entry point gives up after a bounded amount of input with the "empty" error.
TEST(DamagedFiles, InputWithoutAudioIsGivenUpOnAfterABoundedAmount)
{
    TempDir dir;
    const std::string path = (dir.path() / "zeros.mp3").string();
    {
        std::ofstream out(path, std::ios::binary);
    }
    // Growing the file adds zeros without writing them, so 1 GiB costs next to no disk space or
    // time.
    std::filesystem::resize_file(path, 1LL << 30);
    const struct {
        const char *name;
        std::function<void()> decode;
    } entries[] = {
        { "decoder", [&] { MediaDecoder::open(path)->decode([](const float *, std::size_t) { return true; }); } },
        { "file identification", [&] { FileIdentify::loadAudio(path); } },
    };
    for (const auto &entry : entries) {
        SCOPED_TRACE(entry.name);
        const long long before = bytesRead();
        ASSERT_GE(before, 0);
        try {
            entry.decode();
            ADD_FAILURE() << "decoded audio from zeros";
        } catch (const AudioError &error) {
            EXPECT_EQ(error.domain(), "FileIdentify");
            EXPECT_EQ(error.code(), static_cast<int>(FileIdentify::ErrorCode::emptyTrack)) << error.what();
        }
        // The counter covers the whole process, including the read of /proc/self/io itself, so the
        // bound is a multiple of the decoder's limit and not the limit itself.
        EXPECT_LT(bytesRead() - before, 4 * MediaDecoder::kNoAudioInputLimit) << "read most of the 1 GiB";
    }
}
