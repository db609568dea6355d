#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the window says of the catalogue itself: how many songs it holds and where they are read
// from. Murvane recognises only the songs it has read from the user's own files, so an empty
// catalogue is why every listen and every file ends with no match: the texts say so, and what to do.
namespace CatalogueSummary {

// The folders the background pass reads, as the user knows them.
struct Sources {
    // The desktop's Music folder (it may not exist yet).
    QString music;
    // The folder the companion serves, when one is chosen.
    std::optional<QString> companion;
    // The folders of the setting "catalogueFolders".
    QStringList extra;
    friend bool operator==(const Sources &, const Sources &) = default;
};

// The folders a pass reads (`read`, as CatalogueIndexer::folders() gives them) named as where
// songs come from: the Music folder always, where a new user puts them; the companion's folder
// and those of "catalogueFolders" when the pass reads them.
Sources sourcesRead(const QString &music, const std::optional<QString> &companion, const QStringList &extra,
    const QStringList &read);
// A folder as the user writes it: the home folder as "~".
QString shownPath(const QString &folder, const QString &home);
// "~/Music, ~/Shared (the companion's folder) and ~/Other (catalogueFolders)".
QString sourcesText(const Sources &sources, const QString &home);
// What the catalogue holds: "The catalogue holds 12 songs, read from …" (one song, no songs).
QString summary(int songs, const Sources &sources, const QString &home);
// The indexing line once a pass is over: its result, then the summary when the count is known
// (`songs` −1 while it is not).
QString afterPass(const QString &result, int songs, const Sources &sources, const QString &home);
// Under a no-match when the catalogue holds no songs: why nothing matched, and what to do.
QString emptyCatalogueNoMatch(const Sources &sources, const QString &home);

} // namespace CatalogueSummary
