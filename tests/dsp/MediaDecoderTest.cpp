/*
 * Makes small media files with the ffmpeg command line, opens them through MediaDecoder and
 * compares what comes out with what was put in. Each test owns a TempDir, so its files go when it
 * ends. Control runs from `open`, which already yields tags, cover and source format, to `decode`,
 * which pushes frames to a callback and returns their count. That count is divided by 44100 to get
 * seconds, whatever the rate of the source.
 */
#include "MediaDecoder.h"

#include "AudioError.h"
#include "MediaFixtures.h"

#include <gtest/gtest.h>

using MediaFixtures::TempDir;

namespace {

// makeTone places these arguments after its input and before the output path, so ffmpeg applies
// them to the file it writes. Each tag becomes a pair, such as `-metadata` then
// `TSRC=GBAYE0601498`.
std::vector<std::string> tagArguments(const std::vector<std::string> &codec, const std::string &isrcKey)
{
    std::vector<std::string> arguments = codec;
    for (const std::string &tag : { std::string("title=Quiet Harbour"), std::string("artist=The Murvane Band"), std::string("album=Tides"),
             isrcKey + "=GBAYE0601498" }) {
        arguments.push_back("-metadata");
        arguments.push_back(tag);
    }
    return arguments;
}

} // namespace

TEST(MediaDecoder, ReadsTagsFromEachContainer)
{
    TempDir dir;
    // The ISRC goes in under the key suited to each container, TSRC being its ID3v2 frame, and
    // must come out in the one `isrc` field. The m4a case needs `+use_metadata_tags`, as ffmpeg's
    // MP4 muxer otherwise drops keys it has no atom for.
    const struct {
        const char *file;
        std::vector<std::string> codec;
        std::string isrcKey;
    } cases[] = {
        { "tagged.mp3", { "-c:a", "libmp3lame", "-id3v2_version", "3" }, "TSRC" },
        { "tagged.flac", { "-c:a", "flac" }, "ISRC" },
        { "tagged.ogg", { "-c:a", "libvorbis" }, "isrc" },
        { "tagged.opus", { "-c:a", "libopus" }, "ISRC" },
        { "tagged.m4a", { "-c:a", "aac", "-movflags", "+use_metadata_tags" }, "isrc" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        ASSERT_TRUE(MediaFixtures::makeTone(path, 2.0, tagArguments(c.codec, c.isrcKey)));
        const auto decoder = MediaDecoder::open(path);
        const MediaMetadata &tags = decoder->metadata();
        EXPECT_EQ(tags.title, "Quiet Harbour");
        EXPECT_EQ(tags.artist, "The Murvane Band");
        EXPECT_EQ(tags.album, "Tides");
        EXPECT_EQ(tags.isrc, "GBAYE0601498");
        // Lossy encoders work in whole frames, so the length may be slightly off: one MP3 frame of
        // 1152 samples at 44100 Hz is already 26 ms.
        EXPECT_NEAR(tags.durationSeconds, 2.0, 0.1);
        EXPECT_FALSE(decoder->attachedPicture());
    }
}

TEST(MediaDecoder, HandsOverEmbeddedCoverArt)
{
    TempDir dir;
    const std::string cover = dir.file("cover.png");
    ASSERT_TRUE(MediaFixtures::ffmpeg({ "-f", "lavfi", "-i", "color=c=orange:size=32x32", "-frames:v", "1", cover }));
    // `-c:v copy` below embeds the PNG without encoding it again, which is why its size on disk
    // can be compared with the size of the picture handed over.
    const auto coverSize = std::filesystem::file_size(cover);

    const struct {
        const char *file;
        std::vector<std::string> codec;
    } cases[] = {
        { "art.mp3", { "-c:a", "libmp3lame", "-c:v", "copy", "-id3v2_version", "3" } },
        { "art.flac", { "-c:a", "flac", "-c:v", "copy" } },
        { "art.m4a", { "-c:a", "aac", "-c:v", "copy" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        // Input 0 is the tone and input 1 the picture; the two maps take one stream from each. The
        // `attached_pic` disposition marks the video stream as cover art rather than as a film.
        std::vector<std::string> arguments { "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-i", cover,
            "-map", "0:a", "-map", "1:v", "-disposition:v", "attached_pic" };
        arguments.insert(arguments.end(), c.codec.begin(), c.codec.end());
        arguments.push_back(path);
        ASSERT_TRUE(MediaFixtures::ffmpeg(arguments));

        const auto decoder = MediaDecoder::open(path);
        // Fatal on purpose: the lines after it dereference the picture.
        ASSERT_TRUE(decoder->attachedPicture());
        EXPECT_EQ(decoder->attachedPicture()->mimeType, "image/png");
        EXPECT_EQ(decoder->attachedPicture()->bytes.size(), coverSize);
        const std::vector<std::uint8_t> signature { 0x89, 'P', 'N', 'G' };
        EXPECT_TRUE(std::equal(signature.begin(), signature.end(), decoder->attachedPicture()->bytes.begin()));
        // The picture stream is not the audio track.
        EXPECT_NEAR(decoder->decode([](const float *, std::size_t) { return true; }) / 44100.0, 2.0, 0.05);
    }
}

TEST(MediaDecoder, StreamsLongFilesWholeInSmallChunks)
{
    TempDir dir;
    const std::string path = dir.file("long.opus");
    // The source is 48000 Hz stereo, so this also covers a rate other than the 44100 Hz that
    // decode delivers.
    ASSERT_TRUE(MediaFixtures::makeTone(path, 330.0, { "-c:a", "libopus", "-b:a", "32k" }, 1000.0, 48000, 2));
    const auto decoder = MediaDecoder::open(path);
    EXPECT_EQ(decoder->sourceFormat(), (AudioFormat { 48000.0, 2 }));

    std::size_t largestChunk = 0;
    std::uint64_t seen = 0;
    // Resampled to 44100 Hz, 330 s make 14,553,000 frames. Frames passed on at 48000 Hz would
    // number 15,840,000 and read as about 359 s below.
    const std::uint64_t total = decoder->decode([&](const float *samples, std::size_t frames) {
        largestChunk = std::max(largestChunk, frames);
        seen += frames;
        return samples != nullptr;
    });
    EXPECT_EQ(seen, total);
    // No five-minute cap here: the catalogue indexes whole files.
    EXPECT_NEAR(total / 44100.0, 330.0, 0.05);
    // The limit counts frames, not samples: 8192 frames are about 0.19 s, however long the file
    // is.
    EXPECT_LE(largestChunk, 8192u);

    // A decoder can be run through once; a second decode has to throw rather than return an empty
    // result. Open the file again to read it again.
    EXPECT_THROW(decoder->decode([](const float *, std::size_t) { return true; }), AudioError);
}

TEST(MediaDecoder, StopsWhenTheConsumerSaysSo)
{
    TempDir dir;
    const std::string path = dir.file("tone.flac");
    ASSERT_TRUE(MediaFixtures::makeTone(path, 20.0, { "-c:a", "flac" }));
    const auto decoder = MediaDecoder::open(path);
    int calls = 0;
    // The callback answers true, true, false, so decode must stop after the third call. Three
    // chunks of at most 8192 frames are 24,576, well under the second of audio allowed below out
    // of the 20 s in the file.
    const std::uint64_t total = decoder->decode([&](const float *, std::size_t) { return ++calls < 3; });
    EXPECT_EQ(calls, 3);
    EXPECT_LT(total, 44100u);
}

TEST(MediaDecoder, RefusesAnythingButALocalFile)
{
    TempDir dir;
    // Two are names ffmpeg's own protocols would accept, a URL and a `concat:` list; the others
    // exist on disk but are not regular files, one an endless device and one a folder.
    for (const std::string &path : { std::string("http://127.0.0.1:9/song.mp3"), std::string("concat:a.mp3|b.mp3"),
             std::string("/dev/zero"), dir.path().string() }) {
        SCOPED_TRACE(path);
        try {
            MediaDecoder::open(path);
            // Reached when open returned without throwing. It records the failure without ending
            // the test, so the remaining paths are still tried.
            ADD_FAILURE() << "opened";
        } catch (const AudioError &error) {
            EXPECT_EQ(error.domain(), "FileIdentify");
            EXPECT_EQ(error.code(), 2);
        }
    }
}
