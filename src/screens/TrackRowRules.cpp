/*
 * Decides what a library row shows by comparing strings and flags passed in by the caller. Local
 * identity goes by track ID, while preview identity goes by the key that songKey() and matchKey()
 * both take from Candidate::key(). The result of isLocal() feeds isCurrent(), and both feed
 * isPlaying().
 */
#include "TrackRowRules.h"

#include "Candidate.h"

bool TrackRowRules::isOwned(const QString &status)
{
    return status == QLatin1String("OWNED");
}

QString TrackRowRules::chipText(const QString &status)
{
    return isOwned(status) ? QStringLiteral("Owned") : QStringLiteral("Wishlist");
}

QString TrackRowRules::songKey(const QString &title, const QString &artist)
{
    MatchInfo info;
    info.title = title;
    info.artist = artist;
    return Candidate::key(info);
}

QString TrackRowRules::matchKey(const QString &title, const QString &artist, const QString &shazamID)
{
    MatchInfo info;
    info.title = title;
    info.artist = artist;
    // An empty identifier leaves the field at its default, so the key comes out as songKey() would
    // give it.
    if (!shazamID.isEmpty())
        info.shazamID = shazamID;
    return Candidate::key(info);
}

bool TrackRowRules::isLocal(const QString &sourceLibraryTrackID, const QString &trackID)
{
    // Two empty IDs would compare equal, so an empty player ID never matches.
    return !sourceLibraryTrackID.isEmpty() && sourceLibraryTrackID == trackID;
}

bool TrackRowRules::isCurrent(bool local, const QString &trackKey, const QString &previewKey)
{
    if (local)
        return true;
    return !previewKey.isEmpty() && previewKey == trackKey;
}

bool TrackRowRules::isPlaying(bool local, bool current, bool sourcePlaying, bool previewPlaying)
{
    // A local row ignores the preview player: sourcePlaying false with previewPlaying true gives
    // false.
    if (local)
        return sourcePlaying;
    return current && previewPlaying;
}

double TrackRowRules::discOpacity(bool current)
{
    return current ? 0.55 : 0.35;
}

QString TrackRowRules::discSymbol(bool playing)
{
    return playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

QString TrackRowRules::playAccessibilityLabel(const QString &title)
{
    return QStringLiteral("Play ") + title;
}
