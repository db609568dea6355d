/*
 * Turns one buy link into the texts and addresses of its row. Addresses that a click opens pass
 * through web(), where an empty string means there is nothing to open. Whether a link counts as
 * resolved depends on resolvedUrl being present, not on web() accepting it.
 */
#include "BuyLinkRowRules.h"

#include "LinkOpener.h"

#include <cmath>

namespace BuyLinkRowRules {

namespace {

QString web(const QString &text)
{
    const QUrl url = LinkOpener::webLink(text);
    return url.isValid() ? url.toString(QUrl::FullyEncoded) : QString();
}

} // namespace

QString target(const SiteRecords::BuyLink &link)
{
    if (link.resolvedUrl) {
        const QString resolved = web(*link.resolvedUrl);
        if (!resolved.isEmpty())
            return resolved;
    }
    return web(link.url);
}

QString imageSource(const SiteRecords::BuyLink &link, const std::optional<QString> &trackArtwork)
{
    if (link.resolvedImageUrl)
        return LinkOpener::imageSource(*link.resolvedImageUrl);
    return trackArtwork ? LinkOpener::imageSource(*trackArtwork) : QString();
}

bool showsDirect(const SiteRecords::BuyLink &link)
{
    return link.resolvedUrl.has_value();
}

QString percentText(const std::optional<double> &score)
{
    if (!score)
        return {};
    // A score of 0.875 gives 87.5, which rounds to 88.
    const double percent = std::round(*score * 100.0);
    // 2^63 is the first double past the 64-bit range; converting beyond it is undefined.
    if (!std::isfinite(percent) || percent >= 9223372036854775808.0
        || percent < -9223372036854775808.0)
        return QStringLiteral("0%");
    return QString::number(static_cast<qint64>(percent)) + QLatin1Char('%');
}

QString percentTone(double score)
{
    // The tone can differ from what the rounded text suggests: 0.698 reads "70%" but is orange.
    // NaN fails both comparisons and ends as "secondary".
    if (score >= 0.7)
        return QStringLiteral("green");
    if (score >= 0.4)
        return QStringLiteral("orange");
    return QStringLiteral("secondary");
}

QString detailText(const SiteRecords::BuyLink &link)
{
    if (link.resolvedTitle) {
        if (link.resolvedArtist)
            return *link.resolvedTitle + QStringLiteral(" - ") + *link.resolvedArtist;
        return *link.resolvedTitle;
    }
    if (!link.resolvedUrl)
        return QStringLiteral("Search");
    return {};
}

QString searchTarget(const SiteRecords::BuyLink &link)
{
    // An unresolved link already opens its own address through target, so a second button would
    // lead to the same page.
    if (!link.resolvedUrl)
        return {};
    return web(link.url);
}

} // namespace BuyLinkRowRules
