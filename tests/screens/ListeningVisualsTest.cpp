// The level meter's bars, the ripple field and the backdrop's ring and ticks.
#include "LevelMeterGeometry.h"
#include "ListeningBackdropGeometry.h"
#include "LiveSoundView.h"
#include "RippleField.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Checks the drawing numbers behind the listening visuals: the meter's bars, the ripples and the
// backdrop's ring and ticks, all computed from band levels between 0 and 1. The geometry functions
// are called directly with levels made by this helper. The last two tests use the live objects
// instead: LiveSoundView analyses samples and holds a pending beat, ListeningBackdropModel takes
// that beat when it computes a frame, and the view's frame clock runs by the number of watchers.
LiveSound::Bands filled(float value)
{
    LiveSound::Bands bands;
    bands.fill(value);
    return bands;
}

TEST(LevelMeterGeometry, BarsAreMirroredAroundTheMiddle)
{
    // Bar 8 of the 17 is the middle and shows band 0; the outermost bars, 0 and 16, show band 21.
    EXPECT_EQ(LevelMeterGeometry::bandIndex(8), 0);
    EXPECT_EQ(LevelMeterGeometry::bandIndex(0), 21);
    EXPECT_EQ(LevelMeterGeometry::bandIndex(16), 21);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(LevelMeterGeometry::bandIndex(i), LevelMeterGeometry::bandIndex(16 - i));
}

TEST(LevelMeterGeometry, BarHeightsForSilentLoudAndUnevenBands)
{
    struct Case {
        const char *name;
        LiveSound::Bands bands;
        double pulse;
        double middle, outer;
    };
    LiveSound::Bands uneven = filled(0);
    uneven[0] = 0.5; // the middle bar
    uneven[21] = 0.25; // the outer bars
    // A bar is its level times the height of 48, held between 4 and 48. A full pulse multiplies it
    // by 1.3: 24 becomes 31.2, silence stays at the minimum of 4, and a full band is capped.
    const Case cases[] = {
        { "silent", filled(0), 0, 4, 4 },
        { "silent with a pulse", filled(0), 1, 4, 4 },
        { "full with a pulse is capped", filled(1), 1, 48, 48 },
        { "half", filled(0.5), 0, 24, 24 },
        { "half with a pulse", filled(0.5), 1, 31.2, 31.2 },
        { "uneven", uneven, 0, 24, 12 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto bars = LevelMeterGeometry::bars(c.bands, c.pulse, 130, 48);
        EXPECT_NEAR(bars[8].height(), c.middle, 1e-6);
        EXPECT_NEAR(bars[0].height(), c.outer, 1e-6);
        EXPECT_NEAR(bars[16].height(), c.outer, 1e-6);
        // The bar is centred vertically, so one of 24 in a height of 48 starts at 12.
        EXPECT_NEAR(bars[8].y(), (48 - c.middle) / 2, 1e-6);
    }
    // 17 bars with 16 gaps of 3 fill the width exactly.
    const auto bars = LevelMeterGeometry::bars(filled(0), 0, 130, 48);
    // The 48 taken off here is the 16 gaps of 3, not the meter's height, which happens to be the
    // same number.
    EXPECT_NEAR(bars[0].width(), (130 - 48) / 17.0, 1e-9);
    EXPECT_NEAR(bars[16].right(), 130, 1e-9);
    // The narrowest meter the button shows has bars one point wide.
    EXPECT_NEAR(LevelMeterGeometry::bars(filled(0), 0, 65, 24)[0].width(), 1, 1e-9);
}

TEST(RippleField, SpawnsOnEnergyAndBeatsWithinItsLimits)
{
    RippleField quiet;
    // Five seconds at 30 frames a second with faint energy and no beat must spawn nothing.
    for (double t = 0; t < 5; t += 1.0 / 30)
        quiet.update(t, 0.03, false);
    EXPECT_TRUE(quiet.ripples.isEmpty());

    // Steady full energy: one every 0.4 s; none before the interval.
    RippleField steady;
    steady.update(0, 1, false);
    steady.update(0.39, 1, false);
    EXPECT_EQ(steady.ripples.size(), 1);
    steady.update(0.4, 1, false);
    EXPECT_EQ(steady.ripples.size(), 2);

    // Beats: one every 0.12 s, never more than 9 alive; expiry frees a place after 3.4 s.
    RippleField beats;
    // 29 beats from 0 to 3.36 s, but the ninth, at 0.96 s, fills the field. Later beats are
    // refused and do not push out the oldest, which is why the ripple born at 0 is still first
    // below.
    for (int i = 0; i <= 28; ++i)
        beats.update(i * 0.12, 0.5, true);
    EXPECT_EQ(beats.ripples.size(), 9);
    beats.update(3.4, 0.5, true); // the first is exactly 3.4 s old: it stays
    EXPECT_EQ(beats.ripples.first().birth, 0);
    // The first ripple is now past its 3.4 s and goes, while the next, born at 0.12, is 3.33 s old
    // and stays. The one free place takes the new beat, so the count is 9 again.
    beats.update(3.45, 0.5, true);
    EXPECT_EQ(beats.ripples.size(), 9);
    EXPECT_DOUBLE_EQ(beats.ripples.last().birth, 3.45);
}

TEST(ListeningBackdropGeometry, RippleRingAndTicks)
{
    // Born at 10 s with full strength. Over a life of 3.4 s the radius grows from 84 to 700 and
    // the alpha falls from 1 to 0.
    const RippleField::Ripple ripple { 10, 1 };
    const auto born = ListeningBackdropGeometry::ripple(ripple, 10, 3.4, 700);
    EXPECT_NEAR(born.radius, 84, 1e-9);
    EXPECT_NEAR(born.alpha, 1, 1e-9);
    EXPECT_NEAR(born.lineWidth, 6.5, 1e-9);
    const auto ended = ListeningBackdropGeometry::ripple(ripple, 13.4, 3.4, 700);
    EXPECT_NEAR(ended.radius, 700, 1e-9);
    EXPECT_NEAR(ended.alpha, 0, 1e-9);
    // Strength sets the line and the starting alpha: with none the width is 1.5 instead of 6.5 and
    // the alpha 0.225 / 0.9 = 0.25.
    const auto quiet = ListeningBackdropGeometry::ripple({ 10, 0 }, 10, 3.4, 700);
    EXPECT_NEAR(quiet.lineWidth, 1.5, 1e-9);
    EXPECT_NEAR(quiet.alpha * 0.9, 0.225, 1e-9);

    // Silence gives a radius of 112 and full input 216 at every point. With motion allowed, a
    // silent ring may waver by up to 1.5.
    for (int i = 0; i < ListeningBackdropGeometry::kRingPoints; ++i) {
        EXPECT_NEAR(ListeningBackdropGeometry::ringRadius(i, filled(0), 0, 0, 5, true), 112, 1e-9);
        EXPECT_NEAR(ListeningBackdropGeometry::ringRadius(i, filled(1), 1, 1, 5, true), 216, 1e-9);
        EXPECT_NEAR(ListeningBackdropGeometry::ringRadius(i, filled(0), 0, 0, 5, false), 112, 1.5 + 1e-9);
    }
    // The highest band at the top, the lowest at the bottom.
    LiveSound::Bands ramp;
    for (int i = 0; i < LiveSound::kBandCount; ++i)
        ramp[std::size_t(i)] = float(i) / 23;
    // A full band adds 56 to the resting 112. The tolerance is wider here because the levels are
    // floats.
    EXPECT_NEAR(ListeningBackdropGeometry::ringRadius(0, ramp, 0, 0, 0, true), 168, 1e-5);
    EXPECT_NEAR(ListeningBackdropGeometry::ringRadius(60, ramp, 0, 0, 0, true), 112, 1e-5);
    const auto points = ListeningBackdropGeometry::ring({ 700, 700 }, filled(0), 0, 0, 0, true);
    EXPECT_NEAR(points[0].x(), 700, 1e-9);
    // Screen y grows downwards, so the top of the ring is the centre's y less the radius.
    EXPECT_NEAR(points[0].y(), 700 - 112, 1e-9);
    EXPECT_NEAR(points[30].x(), 700 + 112, 1e-9); // clockwise on screen
    EXPECT_EQ(ListeningBackdropGeometry::tickRotation(100, true), 0);
    EXPECT_NEAR(ListeningBackdropGeometry::tickRotation(100, false), 15, 1e-9);
    // Ticks 0 and 6 reach 204 and tick 5 just 196, so the longer ones stand out.
    EXPECT_EQ(ListeningBackdropGeometry::tickOuterRadius(0), 204);
    EXPECT_EQ(ListeningBackdropGeometry::tickOuterRadius(5), 196);
    EXPECT_EQ(ListeningBackdropGeometry::tickOuterRadius(6), 204);
}

TEST(ListeningBackdropModel, ReduceMotionBearsNoRipplesButTakesTheBeat)
{
    LiveSoundView sound;
    // A loud tone gives the model a level and, after a quiet start, a beat.
    std::vector<float> tone(4096);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.8f * float(std::sin(2 * 3.14159265 * 440 * double(i) / 44100));
    // Very quiet but not zero, so that the loud buffer after it is a sharp rise.
    std::vector<float> hush(4096, 0.0001f);
    ListeningBackdropModel still;
    still.setSound(&sound);
    still.setReduceMotion(true);
    ListeningBackdropModel moving;
    moving.setSound(&sound);
    // Shared by both loops, so time keeps moving forward for the sound object they both use.
    double t = 100;
    for (int i = 0; i < 20; ++i, t += 0.05) {
        // Every fifth buffer is quiet, so loud ones keep following quiet ones and beats can arise.
        sound.analyze(i % 5 == 0 ? hush : tone, 44100, t);
        still.frame(700, 700, 1, t);
        // frame() has to take the beat even when it draws no ripples; otherwise the beat would
        // stay pending for a later frame.
        EXPECT_FALSE(sound.sound().beatPending());
    }
    EXPECT_EQ(still.rippleCount(), 0);
    // Loud buffers alone are enough here, since steady energy spawns ripples without beats.
    for (int i = 0; i < 20; ++i, t += 0.05) {
        sound.analyze(tone, 44100, t);
        moving.frame(700, 700, 1, t);
    }
    EXPECT_GT(moving.rippleCount(), 0);
    const QVariantMap frame = moving.frame(700, 700, 0.5, t);
    EXPECT_EQ(frame.value(QStringLiteral("ring")).toList().size(), 242);
    EXPECT_EQ(frame.value(QStringLiteral("ticks")).toList().size(), 288);
}

// The meter and the backdrop redraw on one clock that runs only while one of them watches.
TEST(LiveSoundView, OneFrameClockWhileAnyViewWatches)
{
    LiveSoundView sound;
    QSignalSpy frames(&sound, &LiveSoundView::frame);
    QTest::qWait(4 * LiveSoundView::kFrameInterval);
    EXPECT_EQ(frames.count(), 0) << "no clock without a watcher";

    // Watchers are counted, so two calls need two releases before the clock stops.
    sound.watch(true);
    sound.watch(true);
    EXPECT_EQ(sound.watchers(), 2);
    ASSERT_TRUE(frames.wait(1000));
    sound.watch(false);
    ASSERT_TRUE(frames.wait(1000)) << "one watcher left";
    sound.watch(false);
    // If the count could go below zero, the next watch(true) would bring it just to 0 and the
    // clock would stay off.
    sound.watch(false); // one unwatch too many stays at none
    EXPECT_EQ(sound.watchers(), 0);
    // Delivers what is already queued before the spy is cleared, so a late frame is not mistaken
    // for a running clock.
    QCoreApplication::processEvents();
    frames.clear();
    QTest::qWait(4 * LiveSoundView::kFrameInterval);
    EXPECT_EQ(frames.count(), 0);
    // The clock must start again after a full stop, not only the first time.
    sound.watch(true);
    EXPECT_EQ(sound.watchers(), 1);
    EXPECT_TRUE(frames.wait(1000));
}

} // namespace
