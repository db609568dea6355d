// Tables of the mini player's and the profile menu's rules.
#include "MiniPlayerRules.h"
#include "PlaybackScrubberRules.h"
#include "ProfileMenuModel.h"

#include <gtest/gtest.h>
#include <limits>

// Pins the clock's format: whole seconds are cut off rather than rounded, minutes keep counting
// past the hour, and a time that cannot be shown becomes "0:00" instead of an error or a minus
// sign.
TEST(PlaybackScrubberRules, ClockShowsUnusableTimesAsZero)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        const char *shown;
    };
    // 4503.7 s is 75 * 60 + 3 with the rest dropped, so it reads "75:03" and not "1:15:03". 1e300
    // and 9223372036854775808.0 are finite, so a test for NaN and infinity alone would let them
    // through. The second is 2^63, one more than a signed 64-bit integer can hold, and converting
    // it to one is undefined in C++.
    const Case cases[] = {
        { 0, "0:00" },
        { 59.99, "0:59" },
        { 60, "1:00" },
        { 4503.7, "75:03" },
        { std::numeric_limits<double>::quiet_NaN(), "0:00" },
        { inf, "0:00" },
        { -inf, "0:00" },
        { 1e300, "0:00" },
        { 9223372036854775808.0, "0:00" },
        { -3, "0:00" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(PlaybackScrubberRules::clock(c.seconds), QString::fromUtf8(c.shown));
    }
}

// Covers the slider in two steps: the range and enabled state that follow from the duration, then
// which of three times the thumb shows, namely the dragged one, the one just sought or the
// player's own.
TEST(PlaybackScrubberRules, RangeEnabledAndTheHeldSeek)
{
    struct Range {
        double duration;
        double upper;
        bool enabled;
        const char *length;
    };
    // A zero, negative or NaN duration still gets an upper bound of 1, so the slider's range is
    // not empty while it is disabled. Half a second counts as a real duration: the slider is
    // enabled, but the bound stays at 1 and the length reads "0:00". 215.4 s is 3 * 60 + 35.4,
    // hence "3:35".
    const Range ranges[] = {
        { 0, 1, false, "0:00" },
        { -5, 1, false, "0:00" },
        { std::numeric_limits<double>::quiet_NaN(), 1, false, "0:00" },
        { 0.5, 1, true, "0:00" },
        { 215.4, 215.4, true, "3:35" },
    };
    for (const Range &r : ranges) {
        SCOPED_TRACE(r.duration);
        EXPECT_DOUBLE_EQ(PlaybackScrubberRules::upperBound(r.duration), r.upper);
        EXPECT_EQ(PlaybackScrubberRules::sliderEnabled(true, r.duration), r.enabled);
        // The raw duration goes through length() before clock(), and the unusable durations must
        // come out of that pair as "0:00".
        EXPECT_EQ(PlaybackScrubberRules::clock(PlaybackScrubberRules::length(r.duration)),
            QString::fromUtf8(r.length));
    }
    // 200 s would be a usable duration, so the false can come only from the first argument.
    EXPECT_FALSE(PlaybackScrubberRules::sliderEnabled(false, 200)) << "a player that is not ready";

    struct Shown {
        const char *name;
        bool scrubbing;
        double scrubTime;
        double current;
        double heldSinceMs; // the seek was asked for at this time; now is 10 000
        double shown;
    };
    // The call below passes 60 as the sought time. A seek asked for at 9000 is 1 s old: with the
    // player at 10 the row expects 60, so the thumb does not jump back, while at 59 the player is
    // close enough to be shown itself. A seek from 8000 is 2 s old and no longer held, so 10 shows
    // again. A held time of -1 means no seek was asked for.
    const Shown shown[] = {
        { "dragging shows the thumb", true, 42, 10, -1, 42 },
        { "no seek asked", false, 42, 10, -1, 10 },
        { "just sought, player still far", false, 0, 10, 9000, 60 },
        { "just sought, player near", false, 0, 59, 9000, 59 },
        { "sought 2 s ago", false, 0, 10, 8000, 10 },
        { "player reports NaN", false, 0, std::numeric_limits<double>::quiet_NaN(), -1, 0 },
    };
    for (const Shown &s : shown) {
        SCOPED_TRACE(s.name);
        EXPECT_DOUBLE_EQ(
            PlaybackScrubberRules::shownTime(s.scrubbing, s.scrubTime, s.current, 60, s.heldSinceMs, 10000),
            s.shown);
    }
}

TEST(MiniPlayerRules, WhichPlayerTextsAndStatus)
{
    // With both players present the source player wins. With neither, the name is empty.
    EXPECT_EQ(MiniPlayerRules::shownPlayer(true, true), QStringLiteral("source"));
    EXPECT_EQ(MiniPlayerRules::shownPlayer(false, true), QStringLiteral("preview"));
    EXPECT_EQ(MiniPlayerRules::shownPlayer(false, false), QString());

    // An invalid QVariant stands for no subtitle, and the flag then picks the fallback word. A
    // given subtitle is used as it is, whatever the flag says.
    EXPECT_EQ(MiniPlayerRules::sourceSubtitle(QVariant(), true), QStringLiteral("Video"));
    EXPECT_EQ(MiniPlayerRules::sourceSubtitle(QVariant(), false), QStringLiteral("Recording"));
    EXPECT_EQ(MiniPlayerRules::sourceSubtitle(QStringLiteral("Ann · from your library"), true),
        QStringLiteral("Ann · from your library"));
    EXPECT_EQ(MiniPlayerRules::previewSubtitle(QStringLiteral("Ann"), true),
        QStringLiteral("Ann · full track on Spotify"));
    EXPECT_EQ(MiniPlayerRules::previewSubtitle(QStringLiteral("Ann"), false), QStringLiteral("Ann"));
    // Video takes precedence over an artwork link. Without video, the link decides between artwork
    // and the waveform.
    EXPECT_EQ(MiniPlayerRules::sourceLeading(true, QStringLiteral("https://a/b.jpg")), QStringLiteral("video"));
    EXPECT_EQ(MiniPlayerRules::sourceLeading(false, QString()), QStringLiteral("waveform"));
    EXPECT_EQ(MiniPlayerRules::sourceLeading(false, QStringLiteral("https://a/b.jpg")), QStringLiteral("artwork"));

    struct Status {
        bool loading;
        const char *notice;
        bool remote;
        bool noPreview;
        const char *kind;
    };
    // The rows fix the precedence. Loading hides a notice and a missing preview; a notice comes
    // next, but not when remote is set; then noPreview; the scrubber is what remains. The third
    // and fourth rows carry the same notice with remote set, and it is passed over in both.
    const Status statuses[] = {
        { true, "Spotify could not play it", false, true, "loading" },
        { false, "Spotify could not play it", false, false, "notice" },
        { false, "Spotify could not play it", true, false, "scrubber" },
        { false, "Spotify could not play it", true, true, "noPreview" },
        { false, "", false, true, "noPreview" },
        { false, "", false, false, "scrubber" },
    };
    for (const Status &s : statuses) {
        SCOPED_TRACE(s.kind);
        EXPECT_EQ(MiniPlayerRules::trackStatus(s.loading, QString::fromUtf8(s.notice), s.remote, s.noPreview),
            QString::fromUtf8(s.kind));
    }
    // Symbol and label name what a press will do, not the current state: while playing, the button
    // shows pause.
    EXPECT_EQ(MiniPlayerRules::playSymbol(true), QStringLiteral("pause.fill"));
    EXPECT_EQ(MiniPlayerRules::playAccessibilityLabel(false), QStringLiteral("Play"));
}

TEST(MiniPlayerRules, SwipeToClose)
{
    struct Case {
        double width;
        double height;
        bool closes;
        double opacity;
    };
    // Downwards 50 stays and 60 closes; sideways 90 stays and 100 closes, to the left as well.
    // Opacity falls by distance / 300, so 90 gives 1 - 0.3 = 0.7. At 200 that would be about 0.33,
    // but the expected value is 0.4, the lower limit. An upward drag neither closes nor fades.
    const Case cases[] = {
        { 0, 40, false, 1 - 40.0 / 300 },
        { 0, 50, false, 1 - 50.0 / 300 },
        { 0, 60, true, 0.8 },
        { 90, 0, false, 0.7 },
        { -100, 0, true, 1 - 100.0 / 300 },
        { 150, 0, true, 0.5 },
        { 200, 0, true, 0.4 },
        { 0, -80, false, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "," << c.height);
        EXPECT_EQ(MiniPlayerRules::dragCloses(c.width, c.height), c.closes);
        // The quotients by 300 are not exact in binary, so the opacity is compared with a small
        // tolerance.
        EXPECT_NEAR(MiniPlayerRules::dragOpacity(c.width, c.height), c.opacity, 1e-9);
    }
    // The sideways 30 is kept while the upward -80 becomes 0.
    EXPECT_EQ(MiniPlayerRules::dragOffset(30, -80), QPointF(30, 0)) << "the bar never moves up";
    // The bar leaves along the line of the drag, at three times its distance: -100 becomes -300
    // and 20 becomes 60.
    EXPECT_EQ(MiniPlayerRules::dismissOffset(-100, 20), QPointF(-300, 60));
}

TEST(ProfileMenuModel, EntriesSignedInAndOut)
{
    ProfileMenuModel menu;
    EXPECT_FALSE(menu.isSignedIn()) << "no account model: signed out";
    EXPECT_TRUE(menu.entries().isEmpty()) << "signed out: no menu at all";
    EXPECT_EQ(menu.initials(), QStringLiteral("?"));
    EXPECT_EQ(menu.avatarLabel(), QStringLiteral("Account"));

    // The static overload takes the name alone and does not ask about sign-in. Without a name the
    // two account actions remain, unlike the empty menu of the signed-out model above.
    EXPECT_EQ(ProfileMenuModel::entries(std::nullopt),
        (QStringList { QStringLiteral("Sign out"), QStringLiteral("Delete account…") }));
    EXPECT_EQ(ProfileMenuModel::entries(QStringLiteral("Ada Lovelace")),
        (QStringList { QStringLiteral("Ada Lovelace"), QStringLiteral("Sign out"),
            QStringLiteral("Delete account…") }));
    // An optional holding an empty string still has a value, so the name's entry stays and the
    // actions keep their positions after it.
    EXPECT_EQ(ProfileMenuModel::entries(QString()),
        (QStringList { QString(), QStringLiteral("Sign out"), QStringLiteral("Delete account…") }))
        << "an empty name is still an entry";
    EXPECT_TRUE(ProfileMenuModel::showsNameBeside(false, true));
    EXPECT_FALSE(ProfileMenuModel::showsNameBeside(true, true)) << "compact windows hide it";
    EXPECT_FALSE(ProfileMenuModel::showsNameBeside(false, false));
    EXPECT_EQ(ProfileMenuModel::versionLine(QStringLiteral("0.3.0")), QStringLiteral("Version 0.3.0"));
    // Without a version there is no line at all, rather than the word "Version" alone.
    EXPECT_EQ(ProfileMenuModel::versionLine(QString()), QString());
    // An empty message falls back to a general text, so the alert is not blank.
    EXPECT_EQ(ProfileMenuModel::alertMessage(QString()), QStringLiteral("Try again."));
    EXPECT_EQ(ProfileMenuModel::alertMessage(QStringLiteral("Your session has expired.")),
        QStringLiteral("Your session has expired."));
}
