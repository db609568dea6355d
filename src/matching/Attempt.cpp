/*
 * Converts attempts to JSON and back, together with the ids and times they hold. Writing streams
 * through the caller's writer, nesting the result and the candidates inside the attempt's object.
 * Reading is strict: a failure in a nested part travels up as an error text, and one bad field
 * makes the whole attempt come back as nothing. A result is stored under a key naming its case, so
 * writer and reader must agree on the case names and on the payload key "_0".
 */
#include "Attempt.h"

#include "JsonFields.h"
#include "JsonWriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>
#include <array>

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromText(const QString &text)
{
    // QUuid::fromString takes braced text too, so the pattern first narrows the input to the plain
    // hyphenated form.
    static const QRegularExpression pattern(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

QString internetDateTime(const QDateTime &time)
{
    // Cut to the whole second downwards, also before 1970 where integer division rounds up.
    const qint64 msecs = time.toMSecsSinceEpoch();
    qint64 secs = msecs / 1000;
    // At -1500 ms the quotient is -1 and the remainder -500, so secs becomes -2. At -2000 ms the
    // remainder is 0 and secs stays -2.
    if (msecs % 1000 < 0)
        secs -= 1;
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(Qt::ISODate);
}

std::optional<QDateTime> dateFromInternetDateTime(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})Z$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.capturedView(1).toInt(), match.capturedView(2).toInt(),
        match.capturedView(3).toInt());
    const int hour = match.capturedView(4).toInt();
    const int minute = match.capturedView(5).toInt();
    const int second = match.capturedView(6).toInt();
    // The pattern checks digits only: "2026-02-30T10:00:00Z" passes it and is refused here as no
    // real day, as is an hour of 24 or a second of 60.
    if (!date.isValid() || !QTime::isValid(hour, minute, second, 0))
        return std::nullopt;
    return QDateTime(date, QTime(hour, minute, second), Qt::UTC);
}

// Writes one object with a single case key. Cases without data still get an empty object as
// payload, because resultFromJson refuses a payload that is not an object.
void writeJson(JsonWriter &writer, const Attempt::Result &result)
{
    writer.beginObject();
    switch (result.kind()) {
    case Attempt::Result::Kind::listening:
        writer.key(u"listening");
        writer.beginObject();
        writer.endObject();
        break;
    case Attempt::Result::Kind::matched:
        writer.key(u"matched");
        writer.beginObject();
        writer.key(u"_0");
        // match() is not null here, since kind() and match() read the same variant.
        writeJson(writer, *result.match());
        writer.endObject();
        break;
    case Attempt::Result::Kind::noMatch:
        writer.key(u"noMatch");
        writer.beginObject();
        writer.endObject();
        break;
    case Attempt::Result::Kind::failed:
        writer.key(u"failed");
        writer.beginObject();
        writer.key(u"_0");
        writer.value(result.message());
        writer.endObject();
        break;
    }
    writer.endObject();
}

std::optional<Attempt::Result> resultFromJson(
    const QJsonValue &value, QString *error, const QString &where)
{
    // Fills the error only while it is empty, so a text already there wins. Callers that want this
    // failure's message must pass an empty string.
    const auto fail = [error](const QString &message) -> std::optional<Attempt::Result> {
        if (error && error->isEmpty())
            *error = message;
        return std::nullopt;
    };
    const auto object = JsonFields::object(value, where, error);
    if (!object)
        return std::nullopt;

    // The comparisons below use these positions, so reordering the names would return the wrong
    // case.
    static const std::array<QString, 4> caseNames { QStringLiteral("listening"),
        QStringLiteral("matched"), QStringLiteral("noMatch"), QStringLiteral("failed") };
    // Keys that name no case are not counted.
    QString caseName;
    int cases = 0;
    for (const QString &name : caseNames) {
        if (object->contains(name)) {
            caseName = name;
            ++cases;
        }
    }
    // {"listening":{},"extra":1} counts one case and passes; {} counts none, and an object with
    // both "matched" and "failed" counts two, so both are refused.
    if (cases != 1)
        return fail(where + QStringLiteral(": Invalid number of keys found, expected one."));

    // With the default `where`, a matched payload is reported as "result.matched".
    const QString payloadWhere = where + QLatin1Char('.') + caseName;
    const auto payload = JsonFields::object(object->value(caseName), payloadWhere, error);
    if (!payload)
        return std::nullopt;
    if (caseName == caseNames[0])
        return Attempt::Result::listening();
    if (caseName == caseNames[2])
        return Attempt::Result::noMatch();

    JsonFields fields(*payload, payloadWhere);
    if (caseName == caseNames[1]) {
        const auto info = fields.required(u"_0");
        if (!info)
            return fail(fields.error());
        const auto match = matchInfoFromJson(*info, error, fields.path(u"_0"));
        if (!match)
            return std::nullopt;
        return Attempt::Result::matched(*match);
    }
    const QString message = fields.requiredString(u"_0");
    // The text is used only after this check; a missing message must not turn into a failed result
    // with made-up content.
    if (!fields.ok())
        return fail(fields.error());
    return Attempt::Result::failed(message);
}

void writeJson(JsonWriter &writer, const Attempt &attempt)
{
    // Leaves the key out only when the value is absent; a present but empty text is still written.
    const auto optionalText = [&writer](QStringView key, const std::optional<QString> &text) {
        if (text) {
            writer.key(key);
            writer.value(*text);
        }
    };

    writer.beginObject();
    writer.key(u"id");
    writer.value(uuidText(attempt.id));
    writer.key(u"startedAt");
    writer.value(internetDateTime(attempt.startedAt));
    writer.key(u"source");
    writer.value(rawValue(attempt.source));
    writer.key(u"secondsListened");
    writer.value(attempt.secondsListened);
    writer.key(u"noMatchCount");
    writer.value(static_cast<std::int64_t>(attempt.noMatchCount));
    writer.key(u"result");
    writeJson(writer, attempt.result);
    optionalText(u"recordingName", attempt.recordingName);
    optionalText(u"originalName", attempt.originalName);
    optionalText(u"deepSearchStatus", attempt.deepSearchStatus);
    // An empty list is written as [] and read back as an empty list, which stays distinct from no
    // list at all.
    if (attempt.candidates) {
        writer.key(u"candidates");
        writer.beginArray();
        for (const Candidate &candidate : *attempt.candidates)
            writeJson(writer, candidate);
        writer.endArray();
    }
    optionalText(u"displayName", attempt.displayName);
    writer.endObject();
}

// Collects failures in `fields` while filling a local attempt, and decides once at the end. The
// half-filled attempt is never returned.
std::optional<Attempt> attemptFromJson(
    const QJsonValue &value, QString *error, const QString &where)
{
    const auto object = JsonFields::object(value, where, error);
    if (!object)
        return std::nullopt;
    JsonFields fields(*object, where);
    Attempt attempt;

    const QString idText = fields.requiredString(u"id");
    // Converts only while no read has failed, so the text left by a failed read is not parsed as
    // an id. The start time and source below follow the same pattern.
    if (fields.ok()) {
        if (const auto id = uuidFromText(idText))
            attempt.id = *id;
        else
            fields.fail(fields.path(u"id") + QStringLiteral(": not a UUID"));
    }

    const QString startedText = fields.requiredString(u"startedAt");
    if (fields.ok()) {
        if (const auto started = dateFromInternetDateTime(startedText))
            attempt.startedAt = *started;
        else
            fields.fail(fields.path(u"startedAt") + QStringLiteral(": not an internet date"));
    }

    const QString sourceText = fields.requiredString(u"source");
    if (fields.ok()) {
        if (const auto source = audioSourceKindFromRawValue(sourceText))
            attempt.source = *source;
        else
            fields.fail(fields.path(u"source") + QStringLiteral(": unknown source \"") + sourceText
                + QLatin1Char('"'));
    }

    attempt.secondsListened = fields.requiredDouble(u"secondsListened");
    attempt.noMatchCount = fields.requiredInteger(u"noMatchCount");

    if (const auto resultValue = fields.required(u"result"); resultValue && fields.ok()) {
        // Starts empty because resultFromJson keeps a text it finds there; the message then
        // reaches the caller through `fields`.
        QString resultError;
        if (const auto result = resultFromJson(*resultValue, &resultError, fields.path(u"result")))
            attempt.result = *result;
        else
            fields.fail(resultError);
    }

    attempt.recordingName = fields.optionalString(u"recordingName");
    attempt.originalName = fields.optionalString(u"originalName");
    attempt.deepSearchStatus = fields.optionalString(u"deepSearchStatus");
    if (const auto list = fields.optional(u"candidates"); list && fields.ok()) {
        if (!list->isArray()) {
            fields.fail(fields.path(u"candidates") + QStringLiteral(": expected an array"));
        } else {
            QList<Candidate> candidates;
            const QJsonArray array = list->toArray();
            candidates.reserve(array.size());
            // Stops at the first bad candidate. The index counts from zero, so the third entry is
            // reported with "[2]".
            for (qsizetype i = 0; i < array.size() && fields.ok(); ++i) {
                QString candidateError;
                const auto candidate = candidateFromJson(array.at(i), &candidateError,
                    fields.path(u"candidates") + QStringLiteral("[%1]").arg(i));
                if (candidate)
                    candidates.append(*candidate);
                else
                    fields.fail(candidateError);
            }
            // After a failure this list is incomplete, but the final check then discards the whole
            // attempt.
            attempt.candidates = candidates;
        }
    }
    attempt.displayName = fields.optionalString(u"displayName");

    // The one exit for field failures, including those of the numbers and optional texts, which
    // are not checked where they are read.
    if (!fields.ok()) {
        if (error && error->isEmpty())
            *error = fields.error();
        return std::nullopt;
    }
    return attempt;
}
