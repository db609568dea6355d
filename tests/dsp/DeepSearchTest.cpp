/*
 * Checks the steps that prepare audio for a deep search: cutting a window, rendering a tempo or
 * speed variant, converting the format and loading a file. Most inputs are synthetic sines or tone
 * bursts, so the expected length, pitch and position follow from arithmetic: a variant of factor f
 * divides lengths and times by f, and a speed variant also multiplies the pitch by f. Several
 * tests pick variants by index and depend on the order of DeepSearch::variants(), where 0 to 7 are
 * tempo and 8 to 15 are speed. Where a step has nothing to do, the tests expect the very same
 * buffer back, not an equal copy.
 */
#include "DeepSearch.h"

#include "MediaFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using DeepSearch::Variant;
using MediaFixtures::dominantFrequency;
using MediaFixtures::sine;

namespace {

// Differs from the working format in both rate and channel count, so a step that wrongly fell back
// to the working format would show.
constexpr AudioFormat kStereo48k { 48000.0, 2 };

// Runs `call` and demands an AudioError of the DeepSearch domain with this code and exactly this
// text. Errors that come from decoding a file carry another domain and would fail here.
void expectError(const std::function<void()> &call, int code, const char *message)
{
    try {
        call();
        ADD_FAILURE() << "no error";
    } catch (const AudioError &error) {
        EXPECT_EQ(error.domain(), "DeepSearch");
        EXPECT_EQ(error.code(), code);
        EXPECT_STREQ(error.what(), message);
    }
}

// Frame of the first sample whose magnitude reaches `threshold`, from `from` on.
std::uint32_t onset(const PcmBuffer &buffer, std::uint32_t from, float threshold = 0.1f)
{
    // Looks at the first channel alone.
    for (std::uint32_t i = from; i < buffer.frameLength(); ++i) {
        if (std::fabs(buffer.channel(0)[i]) >= threshold)
            return i;
    }
    // With no onset the result is one past the last frame, which the callers turn into a time at
    // the buffer's end, so their tolerance checks fail without an out-of-range read.
    return buffer.frameLength();
}

// Silence with two short tone bursts, at `first` and `second` seconds.
PcmBufferPtr bursts(double first, double second, std::uint32_t frames)
{
    PcmBufferPtr buffer = PcmBuffer::make(DeepSearch::workingFormat, frames);
    for (double start : { first, second }) {
        // Each burst lasts 4410 frames (0.1 s) and must fit: for 9.5 s it covers frames 418 950 to
        // 423 359, inside the 441 000 of the longest caller. The sine starts at zero, and its
        // second sample, about 0.114, is the first to pass the 0.1 threshold of onset().
        const auto begin = static_cast<std::uint32_t>(start * 44100.0);
        for (std::uint32_t i = 0; i < 4410; ++i)
            buffer->channel(0)[begin + i] = 0.8f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 1000.0 * i / 44100.0));
    }
    // Writing samples through channel() does not set the length, so it has to be given here.
    buffer->setFrameLength(frames);
    return buffer;
}

} // namespace

TEST(DeepSearchWindow, CutsTheFirstTwelveSeconds)
{
    // 12 s × 44 100 = 529 200 frames, the longest input that needs no cut. The comparison is of
    // pointers.
    const PcmBufferPtr exact = sine(440.0, 529'200, DeepSearch::workingFormat);
    EXPECT_EQ(DeepSearch::window(exact), exact);

    const PcmBufferPtr shorter = sine(440.0, 1000, DeepSearch::workingFormat);
    EXPECT_EQ(DeepSearch::window(shorter), shorter);

    // A single frame over the limit is enough to get a new buffer.
    const PcmBufferPtr longer = sine(440.0, 529'201, DeepSearch::workingFormat);
    const PcmBufferPtr cut = DeepSearch::window(longer);
    ASSERT_NE(cut, longer);
    EXPECT_EQ(cut->frameLength(), 529'200u);
    EXPECT_EQ(cut->channel(0)[0], longer->channel(0)[0]);
    EXPECT_EQ(cut->channel(0)[529'199], longer->channel(0)[529'199]);

    PcmBufferPtr stereo = sine(440.0, 600'000, kStereo48k);
    // Marks the last frame that must survive, 12 s × 48 000 - 1, in the second channel. It shows
    // that the window follows the buffer's own rate and that every channel is copied to the end.
    stereo->channel(1)[575'999] = 0.75f;
    const PcmBufferPtr stereoCut = DeepSearch::window(stereo);
    EXPECT_EQ(stereoCut->format(), kStereo48k);
    EXPECT_EQ(stereoCut->frameLength(), 576'000u);
    EXPECT_EQ(stereoCut->channel(1)[575'999], 0.75f);
}

TEST(DeepSearchRender, EveryVariantGivesExactlyTheTruncatedLength)
{
    const PcmBufferPtr source = sine(440.0, 441'000, DeepSearch::workingFormat);
    for (const Variant &variant : DeepSearch::variants()) {
        SCOPED_TRACE(variant.description());
        const PcmBufferPtr rendered = DeepSearch::render(source, variant);
        EXPECT_EQ(rendered->format(), source->format());
        // The float factor is widened before dividing and the quotient is cut, not rounded; doing
        // it in another precision or order could move the result by a frame.
        EXPECT_EQ(rendered->frameLength(), static_cast<std::uint32_t>(441'000 / static_cast<double>(variant.factor)));
        EXPECT_EQ(rendered->frameCapacity(), rendered->frameLength() + 4096);
    }
    // Literal lengths for the first and last variants, so a mistake shared by the formula above
    // and the renderer would still be noticed.
    EXPECT_EQ(DeepSearch::render(source, DeepSearch::variants()[0])->frameLength(), 424'038u);
    EXPECT_EQ(DeepSearch::render(source, DeepSearch::variants()[15])->frameLength(), 525'000u);
}

TEST(DeepSearchRender, TempoKeepsThePitchAndSpeedMovesIt)
{
    const PcmBufferPtr source = sine(440.0, 441'000, DeepSearch::workingFormat);
    // Speed scales the tone: 440 × 1.12 = 492.8 Hz and 440 × 0.84 = 369.6 Hz. Tempo leaves it at
    // 440 Hz.
    const struct {
        Variant variant;
        double frequency;
    } cases[] = {
        { { Variant::Kind::tempo, 1.12f }, 440.0 },
        { { Variant::Kind::tempo, 0.84f }, 440.0 },
        { { Variant::Kind::speed, 1.12f }, 492.8 },
        { { Variant::Kind::speed, 0.84f }, 369.6 },
    };
    for (const auto &c : cases) {
        // The engine renders use by default, and R3 with its full window.
        for (const auto engine : { DeepSearch::kTempoEngine, DeepSearch::TempoEngine::finer }) {
            SCOPED_TRACE(c.variant.description() + (engine == DeepSearch::TempoEngine::finer ? " finer" : " default"));
            const PcmBufferPtr rendered = DeepSearch::render(source, c.variant, engine);
            // The length is cut to whole frames, so it may fall short of 10 / f by less than one
            // frame.
            EXPECT_NEAR(rendered->duration(), 10.0 / c.variant.factor, 1.0 / 44100.0);
            EXPECT_NEAR(dominantFrequency(*rendered), c.frequency, 2.0);
            // Level is kept: neither silence nor a clipped mess.
            float peak = 0.0f;
            for (std::uint32_t i = 0; i < rendered->frameLength(); ++i)
                peak = std::max(peak, std::fabs(rendered->channel(0)[i]));
            // These bounds belong to the default level of MediaFixtures::sine and must move with
            // it.
            EXPECT_GT(peak, 0.35f);
            EXPECT_LT(peak, 0.7f);
        }
    }
}

TEST(DeepSearchRender, OutputLinesUpWithTheSourceFromStartToEnd)
{
    // Bursts at 1 s and 9.5 s of a 10 s buffer: after the render they sit at 1 / f and 9.5 / f;
    // a delay left in would move both later, a cut tail would lose the second.
    const PcmBufferPtr source = bursts(1.0, 9.5, 441'000);
    for (const Variant &variant : DeepSearch::variants()) {
        SCOPED_TRACE(variant.description());
        const PcmBufferPtr rendered = DeepSearch::render(source, variant);
        // Rubber Band's windows smear an onset by up to half a window; the resampler is exact.
        const double tolerance = variant.kind == Variant::Kind::tempo ? 0.025 : 0.001;
        const std::uint32_t first = onset(*rendered, 0);
        EXPECT_NEAR(first / 44100.0, 1.0 / variant.factor, tolerance);
        // Skips 8820 frames (0.2 s) to get past the first burst, which even at factor 0.84 is
        // stretched to just 5250 frames. The second burst is over 7 s later at the highest factor,
        // so the skip can't jump over it.
        const std::uint32_t second = onset(*rendered, first + 8820);
        EXPECT_NEAR(second / 44100.0, 9.5 / variant.factor, tolerance);
        // Nothing but silence before the first burst.
        EXPECT_GT(onset(*rendered, 0, 0.02f) / 44100.0, 1.0 / variant.factor - tolerance);
    }
}

TEST(DeepSearchRender, KeepsChannelsApart)
{
    PcmBufferPtr source = PcmBuffer::make(kStereo48k, 240'000);
    const PcmBufferPtr left = sine(500.0, 240'000, { 48000.0, 1 });
    const PcmBufferPtr right = sine(800.0, 240'000, { 48000.0, 1 });
    const float *channels[] = { left->channel(0), right->channel(0) };
    // One pointer per channel: 500 Hz goes left and 800 Hz right, so a swap or a mix would change
    // the dominant frequency of a side.
    source->append(channels, 240'000);

    for (const Variant &variant : { Variant { Variant::Kind::tempo, 0.92f }, Variant { Variant::Kind::speed, 0.92f } }) {
        SCOPED_TRACE(variant.description());
        const PcmBufferPtr rendered = DeepSearch::render(source, variant);
        ASSERT_EQ(rendered->format(), kStereo48k);
        // At 0.92 the speed variant gives 460 Hz and 736 Hz; tempo keeps 500 and 800.
        const double shift = variant.kind == Variant::Kind::speed ? 0.92 : 1.0;
        // The right channel is copied to a mono buffer of its own so that its pitch can be
        // measured apart from the left.
        PcmBufferPtr rightOnly = PcmBuffer::make({ 48000.0, 1 }, rendered->frameLength());
        rightOnly->append(rendered->channel(1), rendered->frameLength());
        EXPECT_NEAR(dominantFrequency(*rendered), 500.0 * shift, 2.0);
        EXPECT_NEAR(dominantFrequency(*rightOnly), 800.0 * shift, 2.0);
    }
}

TEST(DeepSearchRender, RendersSideBySideGiveTheSameResultAsOneAtATime)
{
    const PcmBufferPtr source = bursts(0.5, 3.0, 176'400);
    // Index 4 is tempo ×1.12 and 12 is speed ×1.12, one of each kind.
    const Variant variants[] = { DeepSearch::variants()[4], DeepSearch::variants()[12] };
    for (const Variant &variant : variants) {
        SCOPED_TRACE(variant.description());
        const PcmBufferPtr alone = DeepSearch::render(source, variant);
        // Sized before the threads start: each one writes its own element, so the vector needs no
        // lock and must not grow meanwhile. The index is captured by value because the loop goes
        // on changing it.
        std::vector<PcmBufferPtr> results(4);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < results.size(); ++i)
            threads.emplace_back([&, i] { results[i] = DeepSearch::render(source, variant); });
        for (auto &thread : threads)
            thread.join();
        for (const PcmBufferPtr &result : results) {
            // Must be fatal, since the comparison below reads as many samples from `result` as
            // `alone` holds. That comparison is exact, with no tolerance.
            ASSERT_EQ(result->frameLength(), alone->frameLength());
            EXPECT_TRUE(std::equal(alone->channel(0), alone->channel(0) + alone->frameLength(), result->channel(0)));
        }
    }
}

TEST(DeepSearchRender, EdgeCasesAndErrors)
{
    const PcmBufferPtr empty = PcmBuffer::make(DeepSearch::workingFormat, 0);
    // An empty source is valid input for both kinds and gives an empty buffer, not an error.
    for (const Variant &variant : { DeepSearch::variants()[0], DeepSearch::variants()[8] })
        EXPECT_EQ(DeepSearch::render(empty, variant)->frameLength(), 0u);

    // A handful of frames, shorter than any analysis window, still gives L frames.
    const PcmBufferPtr tiny = sine(440.0, 7, DeepSearch::workingFormat);
    // 7 / 0.84 = 8.33 gives 8 frames, and 7 / 1.16 = 6.03 gives 6.
    EXPECT_EQ(DeepSearch::render(tiny, { Variant::Kind::tempo, 0.84f })->frameLength(), 8u);
    EXPECT_EQ(DeepSearch::render(tiny, { Variant::Kind::speed, 1.16f })->frameLength(), 6u);

    const PcmBufferPtr source = sine(440.0, 4410, DeepSearch::workingFormat);
    // Infinity needs its own case: dividing by it gives a length of 0, which could pass for a
    // valid empty render.
    for (float factor : { 0.0f, -1.0f, std::nanf(""), INFINITY }) {
        SCOPED_TRACE(factor);
        for (auto kind : { Variant::Kind::tempo, Variant::Kind::speed })
            expectError([&] { DeepSearch::render(source, { kind, factor }); }, 5, "offline render failed");
    }
}

TEST(DeepSearchConvert, ReturnsTheSameBufferWhenTheFormatMatches)
{
    const PcmBufferPtr source = sine(440.0, 1000, DeepSearch::workingFormat);
    EXPECT_EQ(DeepSearch::convert(source, DeepSearch::workingFormat), source);
}

TEST(DeepSearchConvert, ChangesRateAndChannels)
{
    PcmBufferPtr stereo = PcmBuffer::make(kStereo48k, 96'000);
    // At level 0.8 beside a silent channel the average is 0.4, while a plain sum or the left
    // channel alone would give 0.8. The sample checked below lies 11 frames after a whole number
    // of periods, close to a crest, so its value tells these apart.
    const PcmBufferPtr tone = sine(1000.0, 96'000, { 48000.0, 1 }, 0.8f);
    std::vector<float> silence(96'000, 0.0f);
    const float *channels[] = { tone->channel(0), silence.data() };
    stereo->append(channels, 96'000);

    const PcmBufferPtr mono = DeepSearch::convert(stereo, DeepSearch::workingFormat);
    EXPECT_EQ(mono->format(), DeepSearch::workingFormat);
    // 96 000 × 44 100 / 48 000 = 88 200 frames, plus 1024 spare.
    EXPECT_EQ(mono->frameCapacity(), 88'200u + 1024u);
    EXPECT_NEAR(static_cast<double>(mono->frameLength()), 88'200.0, 1.0);
    EXPECT_NEAR(dominantFrequency(*mono), 1000.0, 1.0);
    // Mixed down as the average of the two channels, and lined up with the source.
    EXPECT_NEAR(mono->channel(0)[22'050 + 11], 0.4f * std::sin(2.0 * 3.141592653589793 * 1000.0 * (22'050 + 11) / 44100.0), 0.01);

    // The rate already matches, so no resampling takes place and the mono tone must reach both
    // channels sample for sample.
    const PcmBufferPtr up = DeepSearch::convert(tone, kStereo48k);
    ASSERT_EQ(up->frameLength(), tone->frameLength());
    EXPECT_TRUE(std::equal(up->channel(0), up->channel(0) + up->frameLength(), tone->channel(0)));
    EXPECT_TRUE(std::equal(up->channel(1), up->channel(1) + up->frameLength(), tone->channel(0)));

    for (const AudioFormat &bad : { AudioFormat { 0.0, 1 }, AudioFormat { 44100.0, 0 }, AudioFormat { NAN, 1 } })
        expectError([&] { DeepSearch::convert(tone, bad); }, 2, "no converter");
}

TEST(DeepSearchLoad, LoadsAWholeFileInTheWorkingFormat)
{
    MediaFixtures::TempDir dir;
    const std::string path = dir.file("clip.caf");
    // The source is longer than the 12 s window and differs in rate and channels, so this shows
    // that load() converts but does not cut.
    ASSERT_TRUE(MediaFixtures::makeTone(path, 20.0, { "-c:a", "pcm_f32le" }, 440.0, 48000, 2));
    const PcmBufferPtr loaded = DeepSearch::load(path);
    EXPECT_EQ(loaded->format(), DeepSearch::workingFormat);
    EXPECT_EQ(loaded->frameLength(), loaded->frameCapacity());
    EXPECT_NEAR(loaded->duration(), 20.0, 0.01);
    EXPECT_NEAR(dominantFrequency(*loaded), 440.0, 1.0);

    // Not capped like a file for identification.
    const std::string longer = dir.file("long.flac");
    // 310 s is past the 300 s at which FileIdentify::loadAudio stops.
    ASSERT_TRUE(MediaFixtures::makeTone(longer, 310.0, { "-c:a", "flac" }, 440.0, 8000, 1));
    EXPECT_NEAR(DeepSearch::load(longer)->duration(), 310.0, 0.01);

    // Decoding errors come through as they are.
    try {
        DeepSearch::load(dir.file("missing.caf"));
        ADD_FAILURE() << "no error";
    } catch (const AudioError &error) {
        // The domain stays that of the decoder, so callers of load() have to expect it besides
        // DeepSearch.
        EXPECT_EQ(error.domain(), "FileIdentify");
        EXPECT_EQ(error.code(), 2);
    }
}
