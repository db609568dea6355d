// Figures for the history file, the log call and candidate voting. Prints, never asserts.
#include "AppLog.h"
#include "AttemptStore.h"
#include "CandidateTally.h"

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

// Reads the steady clock, so a change of the system time can't bend a figure, and keeps fractions:
// 1500 microseconds come out as 1.5.
double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The fields follow from n alone, so equal numbers give equal songs. For n = 149 the artist is
// "Artist 1" (149 % 37) and the confidence 0.99, the top of its range from 0.5.
MatchInfo song(int n)
{
    MatchInfo info;
    info.title = QStringLiteral("Title number %1").arg(n);
    info.artist = QStringLiteral("Artist %1").arg(n % 37);
    info.artworkURL = QUrl(QStringLiteral("https://img.example.net/cover/%1.jpg").arg(n));
    info.shazamID = QString::number(100000 + n);
    info.matchOffset = n * 1.25;
    info.secondsToMatch = n * 0.5;
    info.confidence = 0.5f + float(n % 50) / 100.0f;
    return info;
}

QList<Attempt> history()
{
    QList<Attempt> attempts;
    for (int n = 0; n < AttemptStore::kHistoryLimit; ++n) {
        Attempt attempt;
        attempt.id = QUuid::createUuid();
        attempt.startedAt = QDateTime::currentDateTimeUtc().addSecs(-n * 600);
        attempt.source = AudioSourceKind::file;
        attempt.secondsListened = 300;
        attempt.result = Attempt::Result::matched(song(n));
        // Ten batches of one song each, three seconds apart. Songs n to n + 9 differ in title, so
        // no candidate repeats, and the first is the attempt's own match.
        CandidateTally tally;
        for (int c = 0; c < 10; ++c)
            tally.add({ song(n + c) }, c * 3.0);
        attempt.candidates = tally.ranked();
        attempts.append(attempt);
    }
    return attempts;
}

} // namespace

int main()
{
    // Built before any clock starts, so making the attempts is in no figure.
    const QList<Attempt> attempts = history();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.json"));

    constexpr int kRounds = 20;
    auto start = Clock::now();
    qsizetype bytes = 0;
    for (int i = 0; i < kRounds; ++i)
        bytes = AttemptStore::encodeHistory(attempts)->size();
    std::printf("encode 300 attempts x 10 candidates: %.2f ms (%lld bytes)\n",
        millisecondsSince(start) / kRounds, static_cast<long long>(bytes));

    // Each round writes the same path, so from the second on an existing file is replaced. The
    // last one is what load() reads below.
    start = Clock::now();
    for (int i = 0; i < kRounds; ++i)
        AttemptStore::save(attempts, path);
    std::printf("save (encode + atomic replace): %.2f ms\n", millisecondsSince(start) / kRounds);

    start = Clock::now();
    qsizetype loaded = 0;
    for (int i = 0; i < kRounds; ++i)
        loaded = AttemptStore::load(path).size();
    std::printf("load (read + decode + repair) of %lld attempts: %.2f ms\n",
        static_cast<long long>(loaded), millisecondsSince(start) / kRounds);

    // The numbers stay within 0 to 39, so at most 40 different songs come in however many batches
    // run; batch 10 brings songs 10, 30 and 1. Building the songs counts towards the time of
    // adding.
    CandidateTally tally;
    start = Clock::now();
    constexpr int kBatches = 2000;
    for (int i = 0; i < kBatches; ++i)
        tally.add({ song(i % 40), song((i * 7) % 40), song(i % 3) }, i * 3.0);
    const double adding = millisecondsSince(start);
    start = Clock::now();
    for (int i = 0; i < kBatches; ++i)
        (void)tally.ranked();
    std::printf("tally: add %.3f us per batch of 3, ranked() of %lld candidates %.3f us\n",
        adding * 1000 / kBatches, static_cast<long long>(tally.byKey.size()),
        millisecondsSince(start) * 1000 / kBatches);

    // Changed before the log loop, so that whatever looks up its folder through these variables
    // from here on lands in the temporary directory.
    qputenv("HOME", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral(".config")).toUtf8());
    constexpr int kLines = 20000;
    start = Clock::now();
    for (int i = 0; i < kLines; ++i)
        appLog(QStringLiteral("BENCH line=%1 source=microphone").arg(i));
    // Taken before flush(), whose wait is not the caller's cost. The second figure runs from the
    // same start and so covers both the calls and the wait.
    const double calling = millisecondsSince(start);
    AppLog::flush(60000);
    std::printf("appLog: %.2f us per call for the caller, %.1f ms until %d lines were on disk\n",
        calling * 1000 / kLines, millisecondsSince(start), kLines);
    return 0;
}
