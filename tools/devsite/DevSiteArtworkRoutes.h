#pragma once

#include "DevSiteRoutes.h"

#include <optional>

// Cover art for the seed's tracks, so the library screens show real pictures without reaching
// outside the machine. Open to everyone, as an image host is. Nothing for another path.
//
//   GET /artwork/<name>.svg      a square SVG: a diagonal gradient in two colours picked from the
//                                name, with the name's first letters in white
//   GET /artwork/<name>-wide.svg the same, twice as wide as high (for checks of cropping)
//   GET /artwork/broken.png      bytes that are no image (for the placeholder)
std::optional<SiteReply> answerArtworkRequest(const SiteRequest &request);

// The SVG of one tile. Public for tests.
QByteArray artworkSvg(const QString &name, bool wide);
