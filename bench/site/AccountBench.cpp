// Figures of the account work that runs on the GUI thread or once per save: judging a song
// against a whole library, and encoding a full history as detection payloads.
#include "DetectionPayload.h"
#include "LibraryMatch.h"

#include <QElapsedTimer>
#include <QTextStream>

namespace {

// The title and artist carry additions and an accent that the song looked up in main() lacks. The
// number in the ISRC is padded to seven digits: 42 gives GBAAA0000042.
SiteRecords::LibraryTrack track(int n)
{
    SiteRecords::LibraryTrack t;
    t.id = QString::number(n);
    t.title = QStringLiteral("Track Number %1 (Extended Mix) - Radio Edit").arg(n);
    t.artist = QStringLiteral("Artíst %1 feat. Guest & Friend").arg(n % 97);
    t.isrc = QStringLiteral("GBAAA%1").arg(n, 7, 10, QLatin1Char('0'));
    return t;
}

Attempt attempt(int n)
{
    Attempt a;
    a.id = QUuid::createUuid();
    a.startedAt = QDateTime::currentDateTimeUtc().addSecs(-n * 60);
    a.secondsListened = 42.5 + n;
    MatchInfo info;
    info.title = QStringLiteral("Song %1").arg(n);
    info.artist = QStringLiteral("Artist %1").arg(n);
    info.confidence = 0.8f;
    a.result = Attempt::Result::matched(info);
    // All five candidates share the matched song's info and differ in sightings (1 to 5), score (0
    // to 1.6) and first hearing (0 to 6 s).
    QList<Candidate> candidates;
    for (int c = 0; c < 5; ++c) {
        Candidate candidate;
        candidate.info = info;
        candidate.sightings = c + 1;
        candidate.score = 0.4 * c;
        candidate.firstHeardAt = 1.5 * c;
        candidates.append(candidate);
    }
    a.candidates = candidates;
    return a;
}

} // namespace

int main()
{
    QTextStream out(stdout);
    for (const int size : { 1000, 10000 }) {
        QList<SiteRecords::LibraryTrack> tracks;
        for (int n = 0; n < size; ++n)
            tracks.append(track(n));
        // Asks for the last track in the list. With 1000 tracks that is "Track Number 999" by
        // "Artist 29" (999 % 97), and no ISRC is set, so title and artist have to do.
        MatchInfo song;
        song.title = QStringLiteral("Track Number %1").arg(size - 1);
        song.artist = QStringLiteral("Artist %1").arg((size - 1) % 97);
        QElapsedTimer timer;
        timer.start();
        const int rounds = 5;
        // Printed beside the time, because a search that finds nothing may cost differently from
        // one that succeeds.
        int hits = 0;
        for (int r = 0; r < rounds; ++r)
            hits += LibraryMatch::find(song, tracks) ? 1 : 0;
        out << "LibraryMatch::find over " << size
            << " tracks: " << double(timer.nsecsElapsed()) / rounds / 1e6 << " ms per song ("
            << hits << "/" << rounds << " hits)\n";
    }

    // Filled before the timer starts, so only the encoding is measured.
    QList<Attempt> history;
    for (int n = 0; n < 300; ++n)
        history.append(attempt(n));
    QElapsedTimer timer;
    timer.start();
    // Each attempt is encoded on its own. Size and time are totals over the 300, not means.
    qint64 bytes = 0;
    for (const Attempt &a : history)
        bytes += DetectionPayload::encode(a)->size();
    out << "DetectionPayload::encode of 300 attempts with 5 candidates: "
        << double(timer.nsecsElapsed()) / 1e6 << " ms, " << bytes << " bytes\n";
    return 0;
}
