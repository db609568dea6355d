#pragma once

#include "Candidate.h"

#include <QList>
#include <QString>

// Songs and candidates of the listen tab's tests: a title, the artist "Artist" unless given.
inline MatchInfo testSong(const QString &title, const QString &artist = QStringLiteral("Artist"))
{
    MatchInfo info;
    info.title = title;
    info.artist = artist;
    return info;
}

inline Candidate testCandidate(const QString &title, qint64 sightings = 1)
{
    Candidate candidate;
    candidate.info = testSong(title);
    candidate.sightings = sightings;
    return candidate;
}

// "Song 0" … "Song <count − 1>".
inline QList<Candidate> numberedCandidates(int count)
{
    QList<Candidate> list;
    for (int i = 0; i < count; ++i)
        list.append(testCandidate(QStringLiteral("Song %1").arg(i)));
    return list;
}
