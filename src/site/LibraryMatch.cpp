#include "LibraryMatch.h"

namespace LibraryMatch {

std::optional<Hit> find(const MatchInfo &info, const QList<SiteRecords::LibraryTrack> &tracks)
{
    std::optional<Hit> best;
    for (const SiteRecords::LibraryTrack &track : tracks) {
        const auto strength = judge(info.title, info.artist, info.isrc, track.title, track.artist, track.isrc);
        if (!strength)
            continue;
        if (!best || int(*strength) > int(best->strength))
            best = Hit { track, *strength };
    }
    return best;
}

} // namespace LibraryMatch
