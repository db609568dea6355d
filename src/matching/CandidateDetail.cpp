/*
 * Builds the caption of a candidate from its count, its time span and its variant, leaving out the
 * parts that are absent. Both ends of the span are formatted by clock, so they follow its
 * rounding.
 */
#include "CandidateDetail.h"

#include <QStringList>
#include <cmath>
#include <cstdint>

namespace CandidateDetail {

QString clock(double seconds)
{
    // Rounds toward minus infinity: 65.9 becomes 65 and reads "1:05", while -0.5 becomes -1 and
    // reads "-0:01".
    const double whole = std::floor(seconds);
    // 2^63 is the first double past the 64-bit range; -2^63 itself still fits.
    if (!std::isfinite(whole) || whole >= 9223372036854775808.0 || whole < -9223372036854775808.0)
        return QStringLiteral("--:--");
    const auto s = static_cast<std::int64_t>(whole);
    // The magnitude as unsigned so that the most negative value does not overflow.
    const std::uint64_t magnitude
        = s < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(s) : static_cast<std::uint64_t>(s);
    const QString minutes = QString::number(magnitude / 60);
    const QString rest = QStringLiteral("%1").arg(magnitude % 60, 2, 10, QLatin1Char('0'));
    return (s < 0 ? QStringLiteral("-") : QString()) + minutes + QLatin1Char(':') + rest;
}

QString text(const Candidate &candidate)
{
    QStringList parts;
    parts << QStringLiteral("heard %1×").arg(candidate.sightings);
    // Both ends are needed; with only one of them the caption names no time.
    if (candidate.firstHeardAt && candidate.lastHeardAt) {
        // 65.2 to 65.9 reads "at 1:05"; 65.0 to 66.5 reads "1:05–1:06".
        if (*candidate.lastHeardAt - *candidate.firstHeardAt >= 1.0)
            parts << clock(*candidate.firstHeardAt) + QStringLiteral("–")
                    + clock(*candidate.lastHeardAt);
        else
            parts << QStringLiteral("at ") + clock(*candidate.firstHeardAt);
    }
    if (candidate.info.variant)
        parts << QStringLiteral("found at ") + *candidate.info.variant;
    return parts.join(QStringLiteral(" · "));
}

} // namespace CandidateDetail
