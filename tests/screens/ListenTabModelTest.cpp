// The listen tab's model over the states of a listen: what it shows and when.
#include "ListenTabModel.h"

#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Feeds ListenTabModel made-up states through preview() and checks the properties the tab binds
// to, such as the clock, the toast, the button's size and place, the suggestion list and the row
// of the last attempt. The helper builds an attempt as the nested map that preview() reads. One
// model goes through a whole listen, from idle over a search with 0, 2 and 25 candidates to no
// match and a file being identified; a second test covers the source preference.
QVariantMap attempt(const QString &result, const QString &source, double seconds, int candidates)
{
    QVariantList list;
    for (int i = 0; i < candidates; ++i)
        list << QVariantMap { { QStringLiteral("info"),
                                  QVariantMap { { QStringLiteral("title"), QStringLiteral("Song %1").arg(i) },
                                      { QStringLiteral("artist"), QStringLiteral("Artist") },
                                      { QStringLiteral("matchOffset"), 0 },
                                      { QStringLiteral("secondsToMatch"), 1 } } },
            { QStringLiteral("sightings"), 2 }, { QStringLiteral("score"), 1.0 } };
    // The result is a map with a single key, the state's name such as "listening" or "noMatch",
    // over an empty map.
    QVariantMap map { { QStringLiteral("id"), QStringLiteral("0D9F1E2A-3B4C-4D5E-8F60-718293A4B5C6") },
        { QStringLiteral("startedAt"), QStringLiteral("2026-03-01T20:15:07Z") },
        { QStringLiteral("source"), source }, { QStringLiteral("secondsListened"), seconds },
        { QStringLiteral("noMatchCount"), 0 },
        { QStringLiteral("result"), QVariantMap { { result, QVariantMap {} } } } };
    // With no candidates the key is left out altogether, so the model sees a missing list and not
    // an empty one.
    if (candidates > 0)
        map.insert(QStringLiteral("candidates"), list);
    return map;
}

// Each preview() describes a full state, and the steps run in order on one model. A key left out
// counts as idle: the step with the status line omits isListening and expects no crown about the
// button.
TEST(ListenTabModel, FollowsTheStatesOfAListen)
{
    ListenTabModel model;
    EXPECT_FALSE(model.isListening());
    EXPECT_EQ(model.clockText(), QStringLiteral("0:00"));
    EXPECT_DOUBLE_EQ(model.buttonDiameter(), 180);
    EXPECT_FALSE(model.showsLastAttempt());

    // Seven seconds fall in the first hint's span, so this one state covers the clock text and the
    // toast.
    ASSERT_TRUE(model.preview({ { QStringLiteral("isListening"), true },
        { QStringLiteral("activeSource"), QStringLiteral("systemAudio") },
        { QStringLiteral("attempt"), attempt(QStringLiteral("listening"), QStringLiteral("Phone audio"), 7, 0) } }));
    EXPECT_TRUE(model.buttonCentered());
    // The problem line under the centred button keeps past the crown of ticks (204 points from
    // the middle of a 180-point button, 90 of which are the button's own).
    EXPECT_DOUBLE_EQ(model.crownClearance(180, 600, 116, 33), 114);
    // The crown scales with the button: at 90 points it reaches 204 × 90 / 180 = 102 from the
    // middle, and 102 − 45 leaves 57.
    EXPECT_DOUBLE_EQ(model.crownClearance(90, 600, 116, 33), 57);
    EXPECT_TRUE(model.hearsComputerAudio());
    EXPECT_EQ(model.clockText(), QStringLiteral("0:07"));
    EXPECT_EQ(model.toastText(), QStringLiteral("Still listening…"));
    EXPECT_FALSE(model.showsLastAttempt()); // a live attempt never shows its row while it runs

    ASSERT_TRUE(model.preview({ { QStringLiteral("isListening"), true },
        { QStringLiteral("attempt"), attempt(QStringLiteral("listening"), QStringLiteral("Microphone"), 7, 2) } }));
    EXPECT_TRUE(model.hasSuggestions());
    // The same seven seconds as before, but suggestions on screen silence the hint.
    EXPECT_EQ(model.toastText(), QString());
    EXPECT_EQ(model.suggestions()->count(), 2);
    EXPECT_DOUBLE_EQ(model.buttonDiameter(), 132);
    // Two suggestions shrink the button without pinning it; that takes four.
    EXPECT_FALSE(model.pinned());
    EXPECT_DOUBLE_EQ(model.crownClearance(132, 600, 116, 33), 0) << "the cards under a button at the top keep their place";

    ASSERT_TRUE(model.preview({ { QStringLiteral("isListening"), true },
        { QStringLiteral("attempt"), attempt(QStringLiteral("listening"), QStringLiteral("Microphone"), 7, 25) } }));
    EXPECT_TRUE(model.pinned());
    // 25 candidates go in and 20 are listed, so the list has an upper limit.
    EXPECT_EQ(model.suggestions()->count(), 20);

    ASSERT_TRUE(model.preview({ { QStringLiteral("statusLine"), QStringLiteral("Could not start the microphone") },
        { QStringLiteral("attempt"), attempt(QStringLiteral("noMatch"), QStringLiteral("Microphone"), 14, 0) } }));
    EXPECT_EQ(model.problem(), QStringLiteral("Could not start the microphone"));
    EXPECT_DOUBLE_EQ(model.crownClearance(180, 600, 116, 33), 0) << "no crown about the idle button";
    // The listen has ended, so the attempt that was hidden while it ran now gets its row.
    EXPECT_TRUE(model.showsLastAttempt());
    EXPECT_EQ(model.suggestions()->count(), 0);
    EXPECT_EQ(model.lastAttempt()->chipText(), QStringLiteral("No match"));
    EXPECT_EQ(model.lastAttempt()->contentText(), QStringLiteral("Nothing matched after 14.0 s."));

    // A file being identified shows its row at once.
    ASSERT_TRUE(model.preview({ { QStringLiteral("isDeepSearching"), true },
        { QStringLiteral("attempt"), attempt(QStringLiteral("listening"), QStringLiteral("File"), 0, 0) } }));
    // The attempt still has the result "listening", yet its row shows, because isListening is not
    // set and the search is a deep one.
    EXPECT_TRUE(model.showsLastAttempt());
    EXPECT_EQ(model.lastAttempt()->contentKind(), QStringLiteral("placeholder"));
    // An attempt has to be a map; a plain string makes preview() return false.
    EXPECT_FALSE(model.preview({ { QStringLiteral("attempt"), QStringLiteral("not json") } }));
}

// The preference works with no matcher attached. The button's title is shorter than the menu entry
// for the same choice: "Computer" against "Computer audio".
TEST(ListenTabModel, SourcePreferenceWithoutMatcher)
{
    ListenTabModel model;
    EXPECT_EQ(model.sourceTitle(), QStringLiteral("Auto"));
    EXPECT_EQ(model.sourceSymbol(), QStringLiteral("wand.and.sparkles"));
    model.setPreference(1);
    EXPECT_EQ(model.sourceTitle(), QStringLiteral("Computer"));
    EXPECT_EQ(model.sourceSymbol(), QStringLiteral("desktopcomputer"));
    model.setPreference(2);
    EXPECT_EQ(model.sourceTitle(), QStringLiteral("Mic"));
    EXPECT_EQ(ListenTabModel::entryText(1), QStringLiteral("Computer audio"));
}

} // namespace
