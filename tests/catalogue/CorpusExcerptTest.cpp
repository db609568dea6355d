// Real music when the benchmark corpus is in the cache (scripts/with-services.sh sets
// MURVANE_CACHE_DIR; bench/catalogue/fetch-corpus.sh fills it).
#include "Catalogue.h"
#include "DeepSearchMatch.h"
#include "DeepSearchVariant.h"
#include "FileIndexer.h"
#include "MediaDecoder.h"
#include "SyntheticMusic.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace {

fs::path corpusTrack(const char *relative)
{
    const char *cache = std::getenv("MURVANE_CACHE_DIR");
    if (!cache || !*cache)
        return {};
    const fs::path path = fs::path(cache) / "warzone2100-music/usr/share/games/warzone2100/music" / relative;
    return fs::is_regular_file(path) ? path : fs::path();
}

PcmBufferPtr excerpt(const fs::path &file, double start, double seconds)
{
    auto decoder = MediaDecoder::open(file.string());
    const auto first = std::uint64_t(start * 44100.0);
    const auto frames = std::uint32_t(seconds * 44100.0);
    PcmBufferPtr out = PcmBuffer::make(DeepSearch::workingFormat, frames);
    std::uint64_t position = 0;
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
    const fs::path first = corpusTrack("albums/original_soundtrack/track1.opus");
    const fs::path second = corpusTrack("albums/original_soundtrack/track2.opus");
    const fs::path unknown = corpusTrack("albums/legacy_soundtrack/track9.opus");
    if (first.empty() || second.empty() || unknown.empty())
        GTEST_SKIP() << "the corpus is not in $MURVANE_CACHE_DIR; run bench/catalogue/fetch-corpus.sh to fetch it";

    SyntheticMusic::TemporaryFolder folder;
    const std::string dir = (folder.path() / "catalogue").string();
    {
        auto writer = Catalogue::open(dir, Catalogue::Mode::write);
        IndexedFile a = indexFile(first.string(), writer->artworkFolder());
        IndexedFile b = indexFile(second.string(), writer->artworkFolder());
        writer->add({ { a.record, a.landmarks }, { b.record, b.landmarks } });
    }
    auto catalogue = Catalogue::open(dir, Catalogue::Mode::read);
    const CatalogueAnswer answer = catalogue->match(DeepSearch::signature(*excerpt(second, 61.0 + 123.0 / 44100.0, 12.0)));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->mediaItems.front().path, second.string());
    EXPECT_NEAR(answer->mediaItems.front().matchOffset, 61.0 + 123.0 / 44100.0, 0.032);
    EXPECT_FALSE(catalogue->match(DeepSearch::signature(*excerpt(unknown, 40.0, 12.0))));
}

} // namespace
