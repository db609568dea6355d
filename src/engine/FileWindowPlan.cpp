/*
 * Plans which stretches of a file to ask about, and ranks them by loudness.
 */
#include "FileWindowPlan.h"

#include <algorithm>
#include <numeric>

namespace FileWindowPlan {

std::vector<double> starts(double duration)
{
    if (duration <= kWindowSeconds)
        return { 0.0 };
    std::vector<double> result;
    for (int i = 0; i < kMaximumWindows; ++i) {
        const double start = i * kHopSeconds;
        if (start + kWindowSeconds > duration + kTolerance)
            break;
        result.push_back(start);
    }
    // The list is not empty here, as a duration above one window fits the first. For 34 s the
    // regular starts are 0, 8 and 16; the last ends at 28, leaving 6 s, so a tail starts at 22.
    if (static_cast<int>(result.size()) < kMaximumWindows) {
        const double after = duration - (result.back() + kWindowSeconds);
        if (after >= kTailMinimumSeconds)
            result.push_back(duration - kWindowSeconds);
    }
    return result;
}

std::vector<double> loudestFirst(
    const std::vector<double> &starts, const std::vector<float> &loudness)
{
    // Sorts indexes, not starts, to keep each tied to its level; a missing level counts as 0.
    std::vector<std::size_t> order(starts.size());
    std::iota(order.begin(), order.end(), std::size_t { 0 });
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const float la = a < loudness.size() ? loudness[a] : 0.0f;
        const float lb = b < loudness.size() ? loudness[b] : 0.0f;
        return la > lb;
    });
    std::vector<double> ranked;
    ranked.reserve(order.size());
    for (std::size_t index : order)
        ranked.push_back(starts[index]);
    return ranked;
}

} // namespace FileWindowPlan
