#pragma once

#include "LibraryMatchText.h"
#include "MatchInfo.h"
#include "SiteRecords.h"

#include <QList>
#include <optional>

// Whether an identified song is already in the user's track library, and how sure that is.
// Stateless; every call recomputes the word sets of the song and of every track.
namespace LibraryMatch {

struct Hit {
    SiteRecords::LibraryTrack track;
    Strength strength = Strength::possible;

    friend bool operator==(const Hit &, const Hit &) = default;
};

// The best hit over all tracks: the strongest, and among equally strong ones the earliest in the
// list; none when no track is a hit.
std::optional<Hit> find(const MatchInfo &info, const QList<SiteRecords::LibraryTrack> &tracks);

} // namespace LibraryMatch
