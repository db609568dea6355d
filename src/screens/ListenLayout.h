#pragma once

#include <optional>

struct Attempt;

// How the listen tab places its button and cards: the split of the viewport between the button
// area and the suggestion cards, the button's diameter in its two places, the pinned bar's look
// while the cards scroll, and which scroll offsets are kept.
namespace ListenLayout {

struct Areas {
    double top = 0;
    double bottom = 0;
    friend bool operator==(const Areas &, const Areas &) = default;
};

inline constexpr double kReadableWidth = 620;
inline constexpr double kIdleDiameter = 180;
inline constexpr double kFewSuggestionsDiameter = 132;
inline constexpr double kPinnedLargest = 108;
inline constexpr double kPinnedSmallest = 56;
inline constexpr double kCompactBelow = 90;
inline constexpr int kPinnedFromCount = 4;
inline constexpr double kPinnedSpace = 116;
inline constexpr int kShownSuggestions = 20;
// The hint toast floats this far above the bottom stack, over the end of the viewport.
inline constexpr double kToastRoom = 38;
// The material band under the toolbar and the pinned button fades out over this height.
inline constexpr double kBandFade = 24;

// The button area's fixed height (top) and the cards' minimum height (bottom): of the viewport
// less 198 points, the cards get at least half and their own height plus 16, the button at least 148.
Areas areas(double viewportHeight, double cardsHeight);

// What the tab reads of the matcher's live attempt.
int suggestionCount(bool isListening, const std::optional<Attempt> &current);
bool hasSuggestions(bool isListening, const std::optional<Attempt> &current);
bool buttonCentered(bool isListening, const std::optional<Attempt> &current);
bool isPinned(int suggestionCount);

// The in-content button: 180 while idle or before a suggestion, 132 with suggestions.
double buttonDiameter(bool hasSuggestions);
// The pinned button: 108 up to a scroll of 10, then down linearly to 56 at a scroll of 100.
double pinnedDiameter(double scroll);
bool isCompact(double diameter);
// The pinned bar's material: clear at scroll 0, opaque from 40 on.
double pinnedBarOpacity(double scroll);

// The offset that moves the resting button's middle to the viewport's middle; never upwards,
// and 0 before the viewport has been measured.
double buttonOffset(double viewportHeight, bool buttonCentered, double buttonMidY);
// The middle of the idle button below `topInset` points of margin: where the button rests before
// a run. A tab made while a run goes on (the user came back to it) has never seen the button at
// rest, and starts from this.
double restingButtonMiddle(double topInset);
// buttonOffset(), but never so far down that what must be read under the button (`below` points:
// the problem line with its spacing) would reach the hint toast at the end of the viewport.
double centredOffset(double viewportHeight, bool buttonCentered, double buttonMidY, double diameter, double below);

// How far below the bottom of a listening button of `diameter` points the backdrop's crown of
// ticks reaches (the crown turns about the button's middle, scaled with the button): a line of
// bare text under the button starts past it, not across the ticks.
double crownClearance(double diameter);
// crownClearance() where the viewport has room for it: with the button resting at `buttonMidY`,
// the clearance and `lineBlock` points of text (with their spacing) end above the hint toast.
// Else 0: in a tab that short the line keeps right under the button, as it reads there.
double crownClearance(double diameter, double viewportHeight, double buttonMidY, double lineBlock);

// How far the rows under the button move down so that none is drawn under it while the button
// glides or shrinks (to the viewport's middle, back up when the first suggestion comes, back to
// rest when a run stops) and the rows glide to their new places: enough to keep the topmost row
// (at `rowsTop`) `gap` points under the drawn button's bottom. 0 while the button sits in the
// pinned bar, where the cards scroll under it on purpose.
double rowsShift(double buttonBottom, double rowsTop, double gap, bool buttonInColumn);

// Whether a change of the listening state brings the content back to its top, so the controls
// (after a run) or the button (at the start of one) are in view whatever was scrolled before.
bool returnsToTop(bool wasListening, bool isListening);

// Whether a change of state brings the row of the attempt under the menus into view: a run that
// stopped (its result) or a file or deep search that began (its progress, then its result). In a
// small window the row starts below the mini player, where only its first line would show.
bool revealsLastAttempt(bool wasListening, bool isListening, bool wasSearching, bool isSearching);
// The content offset that shows a row at `rowTop` (content coordinates) of `rowHeight` in a viewport
// of `viewportHeight` scrolled to `contentY`, whose first `topInset` points lie under the toolbar:
// the row's end comes up to the viewport's end, but never so far that its top goes under the
// toolbar (a row taller than the room shows from its top), nor beyond `keepTop`, the offset at
// which the menus above it would go under the toolbar. When even the row's top cannot come into
// view with the menus (a very long problem line between them), the offset stays. A row already in
// view stays where it is, and the content never moves back up for it.
double revealOffset(double contentY, double viewportHeight, double rowTop, double rowHeight, double topInset,
                    double keepTop);

// The material behind the toolbar and the pinned button: fully covering `solid` points from the
// top, fading out over `fade` points below, at `opacity`.
struct Band {
    double solid = 0;
    double fade = 0;
    double opacity = 0;
    friend bool operator==(const Band &, const Band &) = default;
};
// Pinned: the bar of the button (its diameter at `listenScroll` and 8 points above and below, at
// least the toolbar), opaque from a scroll of 40. Otherwise the toolbar's height, growing opaque
// over the first 40 points the content is scrolled (`contentScroll`) under it.
Band topBand(bool pinned, double listenScroll, double contentScroll, double toolbarHeight);

// The scroll value to store for a measured offset (content offset plus top inset), or nothing
// when the stored value stays: below 4 suggestions every offset counts as 0, otherwise it is
// capped at 100; changes under 2 points are ignored but the two ends are always reached.
std::optional<double> storedScroll(double measured, int suggestionCount, double stored);

} // namespace ListenLayout
