#pragma once

#include "MatchedMediaItem.h"

#include <optional>
#include <vector>

// A match: one or more catalogue tracks heard in the window, best first. Two items when two tracks
// sound together (a crossfade).
struct CatalogueMatch {
    std::vector<MatchedMediaItem> mediaItems;

    friend bool operator==(const CatalogueMatch &, const CatalogueMatch &) = default;
};

// The catalogue's answer to one request: a match, or nothing when the catalogue found nothing.
using CatalogueAnswer = std::optional<CatalogueMatch>;
