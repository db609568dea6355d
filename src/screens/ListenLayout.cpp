/*
 * Computes the listen tab's sizes, offsets and opacities from numbers and the live attempt, and
 * keeps no state, so calls may come in any order. The suggestion count steers much of it: during a
 * run, none centres the button, one to three leave it smaller in the content, and four or more pin
 * it. The pinned sizes then follow the scroll, which storedScroll() holds between 0 and 100.
 */
#include "ListenLayout.h"

#include "Attempt.h"
#include "ListeningBackdropGeometry.h"

#include <algorithm>
#include <cmath>

namespace ListenLayout {

Areas areas(double viewportHeight, double cardsHeight)
{
    const double usable = std::max(0.0, viewportHeight - 100 - 80 - 18);
    // A viewport of 800 leaves 602: cards 100 high get half, 301, while cards 400 high get 416 and
    // the button 186. The button's minimum is applied after the cards' wishes and so wins; in a
    // viewport of 300 the cards' share drops to 0 and the button still gets 148.
    double bottom = std::max(usable * 0.5, cardsHeight + 16);
    bottom = std::min(bottom, usable - 148);
    bottom = std::max(bottom, 0.0);
    return { std::max(usable - bottom, 148.0), bottom };
}

int suggestionCount(bool isListening, const std::optional<Attempt> &current)
{
    if (!isListening || !current || !current->candidates)
        return 0;
    return int(current->candidates->size());
}

bool hasSuggestions(bool isListening, const std::optional<Attempt> &current)
{
    return suggestionCount(isListening, current) > 0;
}

bool buttonCentered(bool isListening, const std::optional<Attempt> &current)
{
    return isListening && !hasSuggestions(isListening, current);
}

bool isPinned(int suggestionCount)
{
    return suggestionCount >= kPinnedFromCount;
}

double buttonDiameter(bool hasSuggestions)
{
    return hasSuggestions ? kFewSuggestionsDiameter : kIdleDiameter;
}

double pinnedDiameter(double scroll)
{
    // A scroll of 55 gives t = 0.5 and a diameter of 108 - 26 = 82, which is already compact.
    const double t = (scroll - 10) / 90;
    if (t < 0)
        return kPinnedLargest;
    return kPinnedLargest - (kPinnedLargest - kPinnedSmallest) * std::min(t, 1.0);
}

bool isCompact(double diameter)
{
    return diameter < kCompactBelow;
}

double pinnedBarOpacity(double scroll)
{
    return std::clamp(scroll / 40, 0.0, 1.0);
}

double buttonOffset(double viewportHeight, bool buttonCentered, double buttonMidY)
{
    if (viewportHeight <= 0 || !buttonCentered)
        return 0;
    const double difference = viewportHeight / 2 - buttonMidY;
    return difference >= 0 ? difference : 0;
}

double restingButtonMiddle(double topInset)
{
    return topInset + kIdleDiameter / 2;
}

double centredOffset(double viewportHeight, bool buttonCentered, double buttonMidY, double diameter, double below)
{
    const double offset = buttonOffset(viewportHeight, buttonCentered, buttonMidY);
    const double room = viewportHeight - kToastRoom - std::max(0.0, below) - (buttonMidY + diameter / 2);
    // buttonOffset() is never negative, which keeps the clamp's bounds in order. With a viewport
    // of 600, a middle at 110, a diameter of 180 and 200 points below, the offset of 190 is cut to
    // a room of 162.
    return std::clamp(room, 0.0, offset);
}

double crownClearance(double diameter)
{
    // The backdrop's frame is drawn for a 180-point button; its longest ticks end farthest out.
    const double d = std::max(0.0, diameter);
    return std::max(0.0, ListeningBackdropGeometry::tickOuterRadius(0) * d / 180.0 - d / 2);
}

double crownClearance(double diameter, double viewportHeight, double buttonMidY, double lineBlock)
{
    const double clearance = crownClearance(diameter);
    const double room = viewportHeight - kToastRoom - std::max(0.0, lineBlock) - (buttonMidY + diameter / 2);
    return viewportHeight > 0 && room >= clearance ? clearance : 0;
}

double rowsShift(double buttonBottom, double rowsTop, double gap, bool buttonInColumn)
{
    return buttonInColumn ? std::max(0.0, buttonBottom + gap - rowsTop) : 0;
}

bool returnsToTop(bool wasListening, bool isListening)
{
    return wasListening != isListening;
}

bool revealsLastAttempt(bool wasListening, bool isListening, bool wasSearching, bool isSearching)
{
    if (isListening)
        return false;
    return wasListening || (isSearching && !wasSearching);
}

double revealOffset(double contentY, double viewportHeight, double rowTop, double rowHeight, double topInset,
                    double keepTop)
{
    // For contentY 0, a viewport of 500, a row at 450 of height 200, an inset of 50 and keepTop
    // 300, the limit is 300 and the result 150, where the row's end meets the viewport's end.
    const double limit = std::min(rowTop - topInset, keepTop);
    if (rowTop >= limit + viewportHeight)
        return contentY;
    return std::max(contentY, std::min(rowTop + rowHeight - viewportHeight, limit));
}

Band topBand(bool pinned, double listenScroll, double contentScroll, double toolbarHeight)
{
    if (pinned)
        return { std::max(pinnedDiameter(listenScroll) + 16, toolbarHeight), kBandFade,
            pinnedBarOpacity(listenScroll) };
    return { toolbarHeight, kBandFade, pinnedBarOpacity(std::max(0.0, contentScroll)) };
}

std::optional<double> storedScroll(double measured, int suggestionCount, double stored)
{
    double v = std::max(0.0, std::isfinite(measured) ? measured : 0.0);
    v = suggestionCount < kPinnedFromCount ? 0 : std::min(v, 100.0);
    // From a stored 99, a measured 98 changes nothing, but 100 is stored although it is only 1
    // away.
    if (std::abs(v - stored) >= 2 || ((v == 0 || v == 100) && v != stored))
        return v;
    return std::nullopt;
}

} // namespace ListenLayout
