#pragma once

#include "Candidate.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// Turns a stream of match batches into one ranked list of songs. One tally per attempt.
struct CandidateTally {
    // Song key (Candidate::key) to its candidate.
    QMap<QString, Candidate> byKey;

    // Counts one batch of hits heard at one time (seconds on the attempt's clock; may be absent).
    // Two hits of the same song in one batch count as two sightings.
    void add(const QList<MatchInfo> &matches, std::optional<double> time);

    // All candidates: higher score first, then more sightings, then title in plain Unicode order.
    QList<Candidate> ranked() const;

    // The first of ranked(); nothing when the tally is empty.
    std::optional<Candidate> best() const;

    friend bool operator==(const CandidateTally &, const CandidateTally &) = default;
};
