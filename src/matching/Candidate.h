#pragma once

#include "MatchInfo.h"

#include <QJsonValue>
#include <QString>
#include <optional>

class JsonWriter;

// One voted song of an attempt: the best-known match record, how often it was heard, the summed
// weight of those hits and the span of time in which it was heard.
struct Candidate {
    MatchInfo info;
    // How many hits of this song were counted; at least 1.
    qint64 sightings = 1;
    // Sum of the weights (confidences, 0.5 when unknown) of those hits.
    double score = 0;
    // Earliest and latest time the song was heard, in seconds on the attempt's clock.
    std::optional<double> firstHeardAt;
    std::optional<double> lastHeardAt;

    // The identity of a song across batches: the catalogue identifier when present and not empty,
    // else the lower-cased artist, "|" and the lower-cased title (full Unicode lower-casing, no
    // other normalisation).
    static QString key(const MatchInfo &info);

    // Identity in lists: key(info).
    QString id() const { return key(info); }

    // (0.3 + 0.7 × n / (n + 2)) × confidence (0.5 when unknown) × 0.85 when found at a variant,
    // limited to 0 … 0.95; a result that is not a number gives 0.
    double certainty() const;

    friend bool operator==(const Candidate &, const Candidate &) = default;
};

// Writes the candidate as a JSON object: "info", "sightings", "score", then "firstHeardAt" and
// "lastHeardAt" when present.
void writeJson(JsonWriter &writer, const Candidate &candidate);

// Reads a candidate; needs "info", "sightings" and "score".
std::optional<Candidate> candidateFromJson(const QJsonValue &value, QString *error = nullptr,
    const QString &where = QStringLiteral("candidate"));
