#include "LibraryMatch.h"

namespace LibraryMatch {

std::optional<Hit> find(const MatchInfo &info, const QList<SiteRecords::LibraryTrack> &tracks)
{
    // The song's keys are the same against every track: made once per call.
    const SideKeys song = SideKeys::of(info.title, info.artist, info.isrc);
    std::optional<Hit> best;
    for (const SiteRecords::LibraryTrack &track : tracks) {
        const auto strength = judge(song, SideKeys::of(track.title, track.artist, track.isrc));
        if (!strength)
            continue;
        if (!best || int(*strength) > int(best->strength))
            best = Hit { track, *strength };
    }
    return best;
}

} // namespace LibraryMatch
