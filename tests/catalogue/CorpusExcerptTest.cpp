// Real music: the benchmark corpus (Debian's warzone2100-music), fetched once into the cache folder
// outside the clone ($MURVANE_CACHE_DIR, set by scripts/with-services.sh) by
// bench/catalogue/fetch-corpus.sh, within a time bound. A failed fetch fails the test.
#include "Catalogue.h"
#include "DeepSearchMatch.h"
#include "DeepSearchVariant.h"
#include "FileIndexer.h"
#include "MediaDecoder.h"
#include "SyntheticMusic.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace fs = std::filesystem;

namespace {

// The corpus folder, fetched when missing; empty (with the reason) when it cannot be had.
fs::path corpusFolder(std::string &why)
{
    // An unset variable and an empty one both lead to the fixed fallback folder.
    const char *cache = std::getenv("MURVANE_CACHE_DIR");
    const std::string folder = cache && *cache ? cache : "/var/tmp/murvane-cache";
    // The script's stderr joins its stdout so that a failure message can quote both. When timeout
    // ends the script after 300 seconds it exits with 124, which the status check below takes as a
    // failed fetch.
    const std::string command = "timeout 300 bash '" MURVANE_SOURCE_DIR "/bench/catalogue/fetch-corpus.sh' '" + folder + "' 2>&1";
    std::string output;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        why = "cannot run the fetch script";
        return {};
    }
    char line[4096];
    // Reading to the end before pclose keeps the script from blocking on a full pipe. A line
    // longer than 4095 characters arrives in pieces and is joined again here.
    while (std::fgets(line, sizeof line, pipe))
        output += line;
    const int status = ::pclose(pipe);
    // The last line of output is taken as the corpus folder. Trailing newlines go first, then
    // everything up to the last newline left; output of a single line has none left and is kept
    // whole.
    std::string last = output;
    while (!last.empty() && last.back() == '\n')
        last.pop_back();
    last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
    // A zero status alone is not enough: a script that prints nothing leaves an empty name, which
    // is no directory, and so fails here too.
    if (status != 0 || !fs::is_directory(last)) {
        why = "the development corpus (Debian's warzone2100-music, fetched with apt-get download into " + folder
            + ") could not be fetched within 5 minutes; the fetch said:\n" + output;
        return {};
    }
    return last;
}

// An empty path stands for a missing file, so the caller can check several tracks in one
// assertion.
fs::path corpusTrack(const fs::path &folder, const char *relative)
{
    const fs::path path = folder / relative;
    return fs::is_regular_file(path) ? path : fs::path();
}

// Both times become whole frames by truncation. A file that ends early gives a shorter buffer.
PcmBufferPtr excerpt(const fs::path &file, double start, double seconds)
{
    auto decoder = MediaDecoder::open(file.string());
    const auto first = std::uint64_t(start * 44100.0);
    const auto frames = std::uint32_t(seconds * 44100.0);
    PcmBufferPtr out = PcmBuffer::make(DeepSearch::workingFormat, frames);
    std::uint64_t position = 0;
    // Chunks before the start are counted but not kept. With first at 1000, a chunk of 512 at
    // position 600 ends at 1112, so 400 samples are skipped and 112 appended; later chunks skip
    // nothing.
    decoder->decode([&](const float *samples, std::size_t count) {
        const std::uint64_t end = position + count;
        if (end > first) {
            const std::uint64_t skip = first > position ? first - position : 0;
            out->append(samples + skip, std::uint32_t(count - skip));
        }
        position = end;
        return out->frameLength() < frames;
    });
    return out;
}

TEST(CorpusExcerpt, RealExcerptsMatchTheirTrack)
{
    std::string why;
    const fs::path corpus = corpusFolder(why);
    ASSERT_FALSE(corpus.empty()) << why;
    const fs::path first = corpusTrack(corpus, "albums/original_soundtrack/track1.opus");
    const fs::path second = corpusTrack(corpus, "albums/original_soundtrack/track2.opus");
    const fs::path unknown = corpusTrack(corpus, "albums/legacy_soundtrack/track9.opus");
    ASSERT_FALSE(first.empty() || second.empty() || unknown.empty()) << "the corpus in " << corpus << " lacks tracks it should hold";

    SyntheticMusic::TemporaryFolder folder;
    const std::string dir = (folder.path() / "catalogue").string();
    {
        // The inner block ends the writer's life before the same folder is opened for reading.
        auto writer = Catalogue::open(dir, Catalogue::Mode::write);
        IndexedFile a = indexFile(first.string(), writer->artworkFolder());
        IndexedFile b = indexFile(second.string(), writer->artworkFolder());
        writer->add({ { a.record, a.landmarks }, { b.record, b.landmarks } });
    }
    auto catalogue = Catalogue::open(dir, Catalogue::Mode::read);
    // The start lies 123 frames, about 2.8 ms, past a whole second.
    const CatalogueAnswer answer = catalogue->match(DeepSearch::signature(*excerpt(second, 61.0 + 123.0 / 44100.0, 12.0)));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->mediaItems.front().path, second.string());
    // The offset counts seconds from the start of the track and may be off by 32 ms, about 1411
    // frames.
    EXPECT_NEAR(answer->mediaItems.front().matchOffset, 61.0 + 123.0 / 44100.0, 0.032);
    // This track was never added, so even real music must give no answer here.
    EXPECT_FALSE(catalogue->match(DeepSearch::signature(*excerpt(unknown, 40.0, 12.0))));
}

} // namespace
