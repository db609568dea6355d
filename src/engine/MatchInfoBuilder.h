#pragma once

#include "CatalogueMatch.h"
#include "MatchInfo.h"

#include <QList>
#include <QString>
#include <optional>

// The match record of one catalogue item: title and artist (or "Unknown title" and "Unknown
// artist"), the item's links and identifiers where it has them (a link text that is not a valid
// URL counts as absent), its offset unchanged and its confidence, with the seconds to match and
// the variant that the caller passes.
MatchInfo makeMatchInfo(
    const MatchedMediaItem &item, double secondsToMatch, const std::optional<QString> &variant);

// The records of every item of a match, in the catalogue's order.
QList<MatchInfo> makeMatchInfos(
    const CatalogueMatch &match, double secondsToMatch, const std::optional<QString> &variant);
