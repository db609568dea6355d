/*
 * Works out the listening bar's clock label and hint from the arguments alone, keeping no state
 * between calls, so equal inputs give equal texts.
 */
#include "ListenToast.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ListenToast {

const QStringList &messages()
{
    static const QStringList texts { QStringLiteral("Still listening\u2026"),
        QStringLiteral("Still matching\u2026"), QStringLiteral("Nothing found so far") };
    return texts;
}

QString clock(double seconds)
{
    // Beyond the range of a 64-bit count the label stops growing rather than overflowing.
    constexpr double largest = double(std::numeric_limits<qint64>::max() / 2);
    // NaN has to become 0 here: clamping would let it through, and converting it to an integer is
    // undefined.
    double whole = std::trunc(std::isnan(seconds) ? 0.0 : seconds);
    whole = std::clamp(whole, 0.0, largest);
    const auto total = qint64(whole);
    return QString::asprintf("%lld:%02lld", total / 60, total % 60);
}

std::optional<QString> message(double elapsed, bool hasResults, bool paused)
{
    if (hasResults || paused)
        return std::nullopt;
    if (!(elapsed >= 6) || !std::isfinite(elapsed))
        return std::nullopt;
    const double p = elapsed - 6;
    // At 17 s, p is 11, which is 1 s into period 1, so the second text shows; at 20 s the
    // remainder is 4 and nothing does.
    if (!(std::fmod(p, 10.0) < 3.5))
        return std::nullopt;
    const auto period = qint64(std::floor(p / 10));
    return messages().at(int(period % 3));
}

} // namespace ListenToast
