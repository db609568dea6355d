#pragma once

#include "SiteRecords.h"

#include <QString>
#include <optional>

// The rules of one buy-link row of the track sheet. Stateless.
namespace BuyLinkRowRules {

// What the row opens: the resolved product page when it is an http or https address, else the
// link itself when it is one; empty when neither is (the row then does nothing).
QString target(const SiteRecords::BuyLink &link);
// The picture: the link's own image when it has one (the placeholder when that is not an http
// or https address), else the track's artwork.
QString imageSource(const SiteRecords::BuyLink &link, const std::optional<QString> &trackArtwork);
// "direct" shows for a resolved link.
bool showsDirect(const SiteRecords::BuyLink &link);
// The match score as a whole percentage, halves away from zero: "88%". A score whose percentage
// is not finite or does not fit a 64-bit integer reads "0%". Empty without a score.
QString percentText(const std::optional<double> &score);
// The colour of the percentage from the unrounded score: "green" from 0.7, "orange" from 0.4,
// else "secondary".
QString percentTone(double score);
// The second line: the resolved title (and " - " and the resolved artist when present); "Search"
// for an unresolved link; empty for a resolved link without a title.
QString detailText(const SiteRecords::BuyLink &link);
// The "search" button of a resolved link opens the store's own search: the link's http or https
// address; empty (no button) for an unresolved link or one whose address is not such a page.
QString searchTarget(const SiteRecords::BuyLink &link);

} // namespace BuyLinkRowRules
