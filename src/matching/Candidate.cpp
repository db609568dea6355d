/*
 * Gives a song its identity and its certainty, and moves a candidate to and from JSON. The reader
 * takes its fields through one JsonFields, which keeps the first failure, and decides once at the
 * end. The writer leaves out absent times and the reader takes a missing time as absent.
 */
#include "Candidate.h"

#include "JsonFields.h"
#include "JsonWriter.h"

#include <cmath>

QString Candidate::key(const MatchInfo &info)
{
    // An empty identifier counts as none; otherwise all songs that carry one would share a key.
    if (info.shazamID && !info.shazamID->isEmpty())
        return *info.shazamID;
    // QString::toLower applies the full mappings (İ becomes i + combining dot above), without
    // locale rules, the same for every user.
    return info.artist.toLower() + QLatin1Char('|') + info.title.toLower();
}

double Candidate::certainty() const
{
    // One sighting at confidence 0.9 without a variant gives (0.3 + 0.7 × 1/3) × 0.9 = 0.48; ten
    // give (0.3 + 0.7 × 10/12) × 0.9 = 0.795.
    const double n = static_cast<double>(sightings);
    const double c = info.confidence ? static_cast<double>(*info.confidence) : 0.5;
    const double v = info.variant ? 0.85 : 1.0;
    const double raw = (0.3 + 0.7 * n / (n + 2.0)) * c * v;
    // NaN needs its own test: it fails both comparisons and would be returned as it is.
    if (std::isnan(raw) || raw < 0)
        return 0;
    if (raw > 0.95)
        return 0.95;
    return raw;
}

void writeJson(JsonWriter &writer, const Candidate &candidate)
{
    writer.beginObject();
    writer.key(u"info");
    writeJson(writer, candidate.info);
    writer.key(u"sightings");
    writer.value(static_cast<std::int64_t>(candidate.sightings));
    writer.key(u"score");
    writer.value(candidate.score);
    if (candidate.firstHeardAt) {
        writer.key(u"firstHeardAt");
        writer.value(*candidate.firstHeardAt);
    }
    if (candidate.lastHeardAt) {
        writer.key(u"lastHeardAt");
        writer.value(*candidate.lastHeardAt);
    }
    writer.endObject();
}

std::optional<Candidate> candidateFromJson(
    const QJsonValue &value, QString *error, const QString &where)
{
    const auto object = JsonFields::object(value, where, error);
    if (!object)
        return std::nullopt;
    JsonFields fields(*object, where);
    Candidate candidate;
    QString infoError;
    if (const auto info = fields.required(u"info")) {
        const auto decoded = matchInfoFromJson(*info, &infoError, fields.path(u"info"));
        if (decoded)
            candidate.info = *decoded;
        else
            fields.fail(infoError);
    }
    candidate.sightings = fields.requiredInteger(u"sightings");
    candidate.score = fields.requiredDouble(u"score");
    candidate.firstHeardAt = fields.optionalDouble(u"firstHeardAt");
    candidate.lastHeardAt = fields.optionalDouble(u"lastHeardAt");
    if (!fields.ok()) {
        // A message the caller already holds is kept.
        if (error && error->isEmpty())
            *error = fields.error();
        return std::nullopt;
    }
    return candidate;
}
