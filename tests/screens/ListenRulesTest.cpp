// The listen tab's layout, status and hint rules, as tables of cases.
#include "ListenLayout.h"
#include "ListenStatus.h"
#include "ListenToast.h"

#include "Attempt.h"
#include "ListenTestSongs.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

// Checks the listen tab's pure rules as tables: each test passes numbers or an attempt to a
// function and compares the result, with no window or event loop. ListenLayout decides where the
// button stands, how large it is and what lies behind it. The number of suggestions drives much of
// this: none while listening centres the button, one to three put it at the top, four or more pin
// it, and the stored scroll then shrinks it. ListenStatus picks problem lines out of status texts,
// and ListenToast turns seconds into a clock text or a passing hint.
TEST(ListenLayout, AreasSplitTheViewport)
{
    struct Case {
        double viewport, cards, top, bottom;
    };
    // In the rows with room enough, top and bottom share the viewport less 198: 600 − 198 = 402,
    // or 201 each. Cards 300 high take the top down to its least value of 148, which leaves 254
    // below. At 300 the rest would be 102 − 148, below zero, so the bottom is 0.
    const Case cases[] = {
        { 600, 100, 201, 201 },
        { 600, 300, 148, 254 },
        { 300, 50, 148, 0 },
        { 100, 10, 148, 0 },
        { 498, 0, 150, 150 },
        { 494, 0, 148, 148 },
    };
    for (const Case &c : cases) {
        // Names the case in a failure message. The checks are EXPECTs, so the remaining rows still
        // run after one fails.
        SCOPED_TRACE(testing::Message() << c.viewport << " / " << c.cards);
        const ListenLayout::Areas areas = ListenLayout::areas(c.viewport, c.cards);
        EXPECT_DOUBLE_EQ(areas.top, c.top);
        EXPECT_DOUBLE_EQ(areas.bottom, c.bottom);
    }
}

// With hasList false the candidates stay unset, which is a different state from an empty list; the
// table below covers both.
Attempt liveAttempt(int candidates, bool hasList = true)
{
    Attempt attempt;
    attempt.id = QUuid::createUuid();
    if (hasList)
        attempt.candidates = numberedCandidates(candidates);
    return attempt;
}

TEST(ListenLayout, SuggestionsDecideTheButtonsPlace)
{
    struct Case {
        const char *name;
        bool listening;
        std::optional<Attempt> attempt;
        int count;
        bool centred, pinned;
        double diameter;
    };
    // A list counts only while listening, so five candidates give 0 when idle. The button is
    // centred while listening without suggestions, shrinks from 180 to 132 with the first one, and
    // is pinned from the fourth.
    const Case cases[] = {
        { "idle", false, std::nullopt, 0, false, false, 180 },
        { "idle with a list", false, liveAttempt(5), 0, false, false, 180 },
        { "listening, no attempt", true, std::nullopt, 0, true, false, 180 },
        { "listening, no list", true, liveAttempt(0, false), 0, true, false, 180 },
        { "listening, empty list", true, liveAttempt(0), 0, true, false, 180 },
        { "one", true, liveAttempt(1), 1, false, false, 132 },
        { "three", true, liveAttempt(3), 3, false, false, 132 },
        { "four", true, liveAttempt(4), 4, false, true, 132 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ListenLayout::suggestionCount(c.listening, c.attempt), c.count);
        EXPECT_EQ(ListenLayout::buttonCentered(c.listening, c.attempt), c.centred);
        EXPECT_EQ(ListenLayout::isPinned(ListenLayout::suggestionCount(c.listening, c.attempt)), c.pinned);
        EXPECT_DOUBLE_EQ(
            ListenLayout::buttonDiameter(ListenLayout::hasSuggestions(c.listening, c.attempt)), c.diameter);
    }
}

TEST(ListenLayout, PinnedButtonShrinksAndItsBarFadesIn)
{
    struct Case {
        double scroll, diameter, opacity;
        bool compact;
    };
    // The diameter stays 108 up to a scroll of 10, then loses 52 evenly over the next 90 and ends
    // at 56: at 55 it is 108 − 52 × 45 / 90 = 82. The bar's opacity is scroll / 40, at most 1.
    // Compact begins between 41 and 42, where the diameter falls from about 90.09 to 89.51.
    const Case cases[] = {
        { 0, 108, 0, false },
        { 10, 108, 0.25, false },
        { 20, 108 - 52.0 / 9, 0.5, false },
        { 40, 108 - 52.0 * 30 / 90, 1, false },
        { 41, 108 - 52.0 * 31 / 90, 1, false },
        { 42, 108 - 52.0 * 32 / 90, 1, true },
        { 55, 82, 1, true },
        { 100, 56, 1, true },
        { 140, 56, 1, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scroll);
        EXPECT_NEAR(ListenLayout::pinnedDiameter(c.scroll), c.diameter, 1e-9);
        EXPECT_DOUBLE_EQ(ListenLayout::pinnedBarOpacity(c.scroll), c.opacity);
        EXPECT_EQ(ListenLayout::isCompact(ListenLayout::pinnedDiameter(c.scroll)), c.compact);
    }
}

// The offset is half the viewport less the button's middle at rest: 600 / 2 − 100 = 200. A middle
// at 400 would give −100, which becomes 0.
TEST(ListenLayout, ButtonMovesDownToTheMiddleOnly)
{
    EXPECT_DOUBLE_EQ(ListenLayout::buttonOffset(0, true, 100), 0); // not measured yet
    EXPECT_DOUBLE_EQ(ListenLayout::buttonOffset(600, true, 100), 200);
    EXPECT_DOUBLE_EQ(ListenLayout::buttonOffset(600, true, 300), 0);
    EXPECT_DOUBLE_EQ(ListenLayout::buttonOffset(600, true, 400), 0); // never upwards
    EXPECT_DOUBLE_EQ(ListenLayout::buttonOffset(600, false, 100), 0);
}

// The centred button stops higher when the problem line under it would otherwise reach the hint
// toast at the end of the viewport; it still never moves up.
TEST(ListenLayout, CentredButtonLeavesRoomForTheProblemLine)
{
    struct Case {
        const char *name;
        double viewport;
        bool centred;
        double middle, diameter, below, offset;
    };
    // The smaller of two distances wins. At 305 the middle asks for 152.5 − 116 = 36.5, but the
    // button's bottom at rest is 116 + 90 = 206, and keeping 29 for the line and 38 at the end
    // leaves 32. At 250 that sum is −23, so the button stays at rest.
    const Case cases[] = {
        { "room enough: the middle", 600, true, 116, 180, 29, 184 },
        { "no problem line", 600, true, 116, 180, 0, 184 },
        { "short viewport: stops above the toast", 305, true, 116, 180, 29, 305 - 38 - 29 - 206.0 },
        { "no room at all: stays at rest", 250, true, 116, 180, 29, 0 },
        { "not centred", 600, false, 116, 180, 29, 0 },
        { "not measured", 0, true, 116, 180, 29, 0 },
        { "already below the middle", 600, true, 320, 180, 29, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(ListenLayout::centredOffset(c.viewport, c.centred, c.middle, c.diameter, c.below), c.offset);
    }
}

// The rows under the button keep their spacing below the drawn button while it glides; in the
// pinned bar the cards scroll under it.
TEST(ListenLayout, RowsStayUnderTheDrawnButton)
{
    struct Case {
        const char *name;
        double buttonBottom, rowsTop;
        bool inColumn;
        double shift;
    };
    // The shift is button bottom + 18 − rows top, never below 0: 300 + 18 − 290 = 28, while rows
    // at 330 would give −12 and stay. Outside the column it is 0 whatever the positions.
    const Case cases[] = {
        { "at rest", 188, 206, true, 0 },
        { "button in the middle", 400, 206, true, 212 },
        { "rows gliding down ahead of it", 300, 290, true, 28 },
        { "rows already lower", 300, 330, true, 0 },
        { "pinned: the cards scroll under", 400, 206, false, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(ListenLayout::rowsShift(c.buttonBottom, c.rowsTop, 18, c.inColumn), c.shift);
    }
}

// Only a change between the two states scrolls back; equal arguments leave the scroll where it is.
TEST(ListenLayout, AStartOrAStopScrollsBackToTheTop)
{
    EXPECT_TRUE(ListenLayout::returnsToTop(true, false));  // stopped: the controls in view
    EXPECT_TRUE(ListenLayout::returnsToTop(false, true));  // started: the button in view
    EXPECT_FALSE(ListenLayout::returnsToTop(true, true));  // a new suggestion keeps the scroll
    EXPECT_FALSE(ListenLayout::returnsToTop(false, false));
}

// The material behind the top: the pinned bar covers the whole button (text never shows behind
// it) and fades in with the stored scroll; without it, the toolbar's band fades in as content
// scrolls under it.
TEST(ListenLayout, TopBandCoversTheButtonAndTheToolbar)
{
    struct Case {
        const char *name;
        bool pinned;
        double listenScroll, contentScroll, toolbar;
        ListenLayout::Band band;
    };
    // When pinned, the solid part is the button's diameter plus 16, or the toolbar if that is
    // taller: 56 + 16 = 72, but 90 under a toolbar of 90. Opacity follows listenScroll when pinned
    // and contentScroll otherwise, in both cases divided by 40 and capped at 1.
    const Case cases[] = {
        { "pinned, not scrolled", true, 0, 0, 50, { 124, 24, 0 } },
        { "pinned, half way", true, 20, 20, 50, { 108 - 52.0 / 9 + 16, 24, 0.5 } },
        { "pinned, smallest", true, 100, 400, 50, { 72, 24, 1 } },
        { "pinned under a tall toolbar", true, 100, 400, 90, { 90, 24, 1 } },
        { "toolbar, not scrolled", false, 0, 0, 50, { 50, 24, 0 } },
        { "toolbar, scrolled 10", false, 0, 10, 50, { 50, 24, 0.25 } },
        { "toolbar, scrolled far", false, 0, 300, 50, { 50, 24, 1 } },
        { "no toolbar", false, 0, 300, 0, { 0, 24, 1 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ListenLayout::Band band = ListenLayout::topBand(c.pinned, c.listenScroll, c.contentScroll, c.toolbar);
        // The half-way diameter is a repeating fraction, so the solid height is compared with a
        // tolerance.
        EXPECT_NEAR(band.solid, c.band.solid, 1e-9);
        EXPECT_DOUBLE_EQ(band.fade, c.band.fade);
        EXPECT_DOUBLE_EQ(band.opacity, c.band.opacity);
    }
}

TEST(ListenLayout, ScrollIsStoredInSteps)
{
    struct Case {
        const char *name;
        double measured;
        int count;
        double stored;
        std::optional<double> result;
    };
    // An empty result means that nothing needs storing. The measured value is first held within 0
    // to 100, then steps under 2 are dropped: 21.5 against 20 is ignored, 22 is stored. The two
    // ends are exempt, so 100 replaces 99; otherwise the button could stop just short of its final
    // size. Three suggestions or fewer store 0, as nothing is pinned.
    const Case cases[] = {
        { "few suggestions store 0", 50, 3, 20, 0.0 },
        { "few suggestions, already 0", 50, 3, 0, std::nullopt },
        { "small change ignored", 21.5, 4, 20, std::nullopt },
        { "change of 2 stored", 22, 4, 20, 22.0 },
        { "capped at 100", 180, 4, 50, 100.0 },
        { "100 always reached", 100, 4, 99, 100.0 },
        { "0 always reached", -5, 4, 1, 0.0 },
        { "at the end stays", 130, 4, 100, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ListenLayout::storedScroll(c.measured, c.count, c.stored), c.result);
    }
}

TEST(ListenStatus, ProblemsAreTheLinesWithProblemPrefixes)
{
    // A problem is recognised by how the line begins, and the whole line is returned unchanged.
    const QString problems[] = {
        QStringLiteral("No sound is coming from this computer. Is something playing?"),
        QStringLiteral("No microphone found: the sound server has no input source (No such entity)"),
        QStringLiteral("Busy with another search, try again in a moment"),
        QStringLiteral("Failed"),
        QStringLiteral("Could not start the microphone"),
        QStringLiteral("Request failed: timeout"),
        QStringLiteral("The service refused the request"),
    };
    for (const QString &line : problems)
        EXPECT_EQ(ListenStatus::problem(line), line) << line.toStdString();
    // The match is case-sensitive, so "failed to start" is no problem although "Failed" is. An
    // empty line gives none either.
    for (const QString &line : { QStringLiteral("Idle"), QStringLiteral("failed to start"),
             QStringLiteral("Listening…"), QString() })
        EXPECT_EQ(ListenStatus::problem(line), std::nullopt) << line.toStdString();
}

TEST(ListenToast, ClockReadsMinutesAndSeconds)
{
    // Seconds are cut off, not rounded, so 59.99 reads 0:59. Minutes run on past the hour: 3725 =
    // 62 × 60 + 5. Negative and NaN input read as 0:00.
    const std::pair<double, const char *> cases[] = { { 0, "0:00" }, { 59.99, "0:59" },
        { 60, "1:00" }, { 599.9, "9:59" }, { -3, "0:00" }, { 3725, "62:05" },
        { std::numeric_limits<double>::quiet_NaN(), "0:00" } };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(ListenToast::clock(seconds), QString::fromUtf8(text)) << seconds;
    // Beyond any real listen it still gives a text rather than failing.
    EXPECT_FALSE(ListenToast::clock(std::numeric_limits<double>::infinity()).isEmpty());
}

// Each hint shows for 3.5 s from 6, 16 and 26 s, and the round starts again at 36. The end is
// exclusive: 9.49 still has a hint and 9.5 has none. NaN and infinity give no hint.
TEST(ListenToast, HintsTakeTurnsOverTime)
{
    const QString listening = QStringLiteral("Still listening…");
    const QString matching = QStringLiteral("Still matching…");
    const QString nothing = QStringLiteral("Nothing found so far");
    const std::pair<double, std::optional<QString>> cases[] = { { 5.9, std::nullopt },
        { 6, listening }, { 9.49, listening }, { 9.5, std::nullopt }, { 12, std::nullopt },
        { 16, matching }, { 19.4, matching }, { 26, nothing }, { 36, listening }, { 46, matching },
        { std::numeric_limits<double>::quiet_NaN(), std::nullopt },
        { std::numeric_limits<double>::infinity(), std::nullopt } };
    for (const auto &[elapsed, hint] : cases)
        EXPECT_EQ(ListenToast::message(elapsed, false, false), hint) << elapsed;
    // Either flag alone silences the hint at moments when it would otherwise show.
    for (double elapsed : { 6.0, 16.0, 26.0 }) {
        EXPECT_EQ(ListenToast::message(elapsed, true, false), std::nullopt);
        EXPECT_EQ(ListenToast::message(elapsed, false, true), std::nullopt);
    }
    // The ellipsis is the one character, not three full stops.
    EXPECT_EQ(ListenToast::messages().at(0).size(), 16);
}

} // namespace
