/*
 * Folds batches of matches into one candidate per song and puts the songs in order. add looks a
 * song up by its key and either starts a candidate or raises its count, score and time span;
 * ranked copies the candidates out of the map and sorts the copy. best sorts anew on each call, so
 * its answer reflects the latest add.
 */
#include "CandidateTally.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Used to choose which record to keep. An unknown confidence counts 0 here but 0.5 as a weight, so
// a record with a positive confidence replaces one without.
double confidenceOrZero(const MatchInfo &info)
{
    return info.confidence ? static_cast<double>(*info.confidence) : 0.0;
}

// A score that is not a number ranks last instead of breaking the sort's ordering.
double rankingScore(const Candidate &candidate)
{
    return std::isnan(candidate.score) ? -std::numeric_limits<double>::infinity() : candidate.score;
}

// Plain Unicode order: code point by code point, case-sensitive, no locale.
// (UTF-16 order differs from it where characters above U+FFFF meet U+E000 to U+FFFF.)
char32_t codePointAt(const QString &text, qsizetype &index)
{
    // index moves on by one unit, or by two for a surrogate pair; an unpaired surrogate stands for
    // itself.
    const QChar unit = text.at(index++);
    if (unit.isHighSurrogate() && index < text.size() && text.at(index).isLowSurrogate())
        return QChar::surrogateToUcs4(unit, text.at(index++));
    return unit.unicode();
}

bool titleBefore(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t l = codePointAt(a, i);
        const char32_t r = codePointAt(b, j);
        if (l != r)
            return l < r;
    }
    // One title is now the beginning of the other, or they are equal. The shorter goes first, and
    // equal titles give false, as a strict ordering needs.
    return i >= a.size() && j < b.size();
}

} // namespace

void CandidateTally::add(const QList<MatchInfo> &matches, std::optional<double> time)
{
    for (const MatchInfo &match : matches) {
        const QString songKey = Candidate::key(match);
        // Hits with confidences 0.8, unknown and 0.6 add up to a score of 0.8 + 0.5 + 0.6 = 1.9.
        const double weight = match.confidence ? static_cast<double>(*match.confidence) : 0.5;
        const auto found = byKey.find(songKey);
        if (found == byKey.end()) {
            Candidate candidate;
            candidate.info = match;
            candidate.sightings = 1;
            candidate.score = weight;
            candidate.firstHeardAt = time;
            candidate.lastHeardAt = time;
            byKey.insert(songKey, candidate);
            continue;
        }
        Candidate &candidate = *found;
        candidate.sightings += 1;
        candidate.score += weight;
        // Batches need not come in order of time, hence min and max. A hit without a time is
        // counted but leaves the span alone.
        if (time) {
            candidate.firstHeardAt
                = candidate.firstHeardAt ? std::min(*time, *candidate.firstHeardAt) : *time;
            candidate.lastHeardAt
                = candidate.lastHeardAt ? std::max(*time, *candidate.lastHeardAt) : *time;
        }
        // Strictly greater, so on a tie the earlier record stays.
        if (confidenceOrZero(match) > confidenceOrZero(candidate.info))
            candidate.info = match;
    }
}

QList<Candidate> CandidateTally::ranked() const
{
    // values() comes in key order and the stable sort keeps that order for full ties, so equal
    // tallies rank equally.
    QList<Candidate> list = byKey.values();
    std::stable_sort(list.begin(), list.end(), [](const Candidate &a, const Candidate &b) {
        const double scoreA = rankingScore(a);
        const double scoreB = rankingScore(b);
        if (scoreA != scoreB)
            return scoreA > scoreB;
        if (a.sightings != b.sightings)
            return a.sightings > b.sightings;
        return titleBefore(a.info.title, b.info.title);
    });
    return list;
}

std::optional<Candidate> CandidateTally::best() const
{
    const QList<Candidate> list = ranked();
    if (list.isEmpty())
        return std::nullopt;
    return list.first();
}
