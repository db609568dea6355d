/*
 * Builds the sentences that tell the user how many songs the catalogue holds and which folders
 * they are read from. sourcesRead() picks the folders to name; the text functions take its result,
 * list the folders through named() and shorten paths under the home folder. It works on the
 * strings passed in, keeps no state and does not look at the disk.
 */
#include "CatalogueSummary.h"

#include <QDir>

namespace CatalogueSummary {

namespace {

// "a, b and c" (or "a, b or c": where to put files, one of them).
QString joined(const QStringList &parts, const QString &last = QStringLiteral(" and "))
{
    // value(0) gives an empty string for an empty list.
    if (parts.size() <= 1)
        return parts.value(0);
    return QStringList(parts.mid(0, parts.size() - 1)).join(QStringLiteral(", ")) + last + parts.last();
}

// The folders that are read, each once, in the order the pass reads them.
QStringList named(const Sources &sources, const QString &home)
{
    QStringList parts;
    QStringList seen;
    auto add = [&](const QString &folder, const QString &what) {
        // Compared in clean form, so "/m/Music/" and "/m/Music" are one folder, and the first one
        // added keeps its label.
        const QString clean = QDir::cleanPath(folder);
        if (folder.isEmpty() || seen.contains(clean))
            return;
        seen.append(clean);
        parts.append(what.isEmpty() ? shownPath(clean, home) : shownPath(clean, home) + QStringLiteral(" (") + what + QLatin1Char(')'));
    };
    add(sources.music, {});
    if (sources.companion)
        add(*sources.companion, QStringLiteral("the companion's folder"));
    for (const QString &folder : sources.extra)
        add(folder, QStringLiteral("catalogueFolders"));
    return parts;
}

// Where to put music files: one of the folders read.
QString where(const Sources &sources, const QString &home)
{
    const QStringList parts = named(sources, home);
    return parts.isEmpty() ? QStringLiteral("your Music folder") : joined(parts, QStringLiteral(" or "));
}

} // namespace

Sources sourcesRead(const QString &music, const std::optional<QString> &companion, const QStringList &extra,
    const QStringList &read)
{
    // `music` is taken without a look in `read`; the other folders must be listed there, spelled
    // the same.
    Sources sources { music, std::nullopt, {} };
    if (companion && read.contains(*companion))
        sources.companion = companion;
    for (const QString &folder : extra)
        if (read.contains(folder))
            sources.extra.append(folder);
    return sources;
}

QString shownPath(const QString &folder, const QString &home)
{
    const QString clean = QDir::cleanPath(folder);
    const QString base = QDir::cleanPath(home);
    // With an empty home every absolute path would pass the prefix test below: "/srv/m" would
    // become "~/srv/m".
    if (!home.isEmpty() && base != QStringLiteral("/")) {
        if (clean == base)
            return QStringLiteral("~");
        // The added slash keeps home "/home/u" from matching "/home/u2/Music"; mid() leaves that
        // slash in, giving "~/Music".
        if (clean.startsWith(base + QLatin1Char('/')))
            return QStringLiteral("~") + clean.mid(base.size());
    }
    return clean;
}

QString sourcesText(const Sources &sources, const QString &home)
{
    return joined(named(sources, home));
}

QString summary(int songs, const Sources &sources, const QString &home)
{
    const QString from = sourcesText(sources, home);
    if (songs == 0)
        return QStringLiteral("The catalogue holds no songs yet: put music files in ") + where(sources, home) + QLatin1Char('.');
    const QString count = songs == 1 ? QStringLiteral("1 song") : QStringLiteral("%1 songs").arg(songs);
    return QStringLiteral("The catalogue holds ") + count + (from.isEmpty() ? QString() : QStringLiteral(", read from ") + from)
        + QLatin1Char('.');
}

QString afterPass(const QString &result, int songs, const Sources &sources, const QString &home)
{
    // A negative count means it is not known; an empty result stays empty, so no summary stands
    // alone.
    if (songs < 0 || result.isEmpty())
        return result;
    // "3 songs added" gets ". " before the summary, a result that already ends in a full stop just
    // a space.
    return result + (result.endsWith(QLatin1Char('.')) ? QStringLiteral(" ") : QStringLiteral(". ")) + summary(songs, sources, home);
}

QString emptyCatalogueNoMatch(const Sources &sources, const QString &home)
{
    return QStringLiteral("Nothing can match yet: the catalogue holds no songs. Murvane recognises only the songs it has "
                          "read from your music. Put music files in ")
        + where(sources, home) + QStringLiteral(" and open Murvane again.");
}

} // namespace CatalogueSummary
