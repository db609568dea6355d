/*
 * Answers song lookups, searches and preview downloads from the store's catalogue.
 * answerLookupRequest() picks the route; lookup and search shape each match with result() and wrap
 * the list with results(), while the preview route synthesises its audio in previewWave() when
 * asked. The routes share catalogueID(), so an id compares as the same text whether the seed holds
 * a number or a string.
 */
#include "DevSiteLookupRoutes.h"

#include "DevSiteStore.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSampleRate = 44100;
constexpr double kMaxPreviewSeconds = 60;

// A numeric id goes through qint64 because printing the double directly would turn 1234567890 into
// "1.23457e+09", which no requested id would equal. A missing id becomes an empty string.
QString catalogueID(const QJsonObject &song)
{
    const QJsonValue id = song.value(QLatin1String("appleMusicId"));
    return id.isDouble() ? QString::number(qint64(id.toDouble())) : id.toString();
}

QJsonObject result(const QJsonObject &song, const QUrl &base)
{
    const QString id = catalogueID(song);
    QJsonObject answer { { QLatin1String("wrapperType"), QLatin1String("track") },
        { QLatin1String("kind"), QLatin1String("song") }, { QLatin1String("trackId"), id },
        { QLatin1String("artistName"), song.value(QLatin1String("artist")) },
        { QLatin1String("trackName"), song.value(QLatin1String("title")) } };
    const QJsonValue given = song.value(QLatin1String("previewUrl"));
    if (given.isUndefined()) {
        // Percent-encoding keeps an id that contains "/" or "?" within one path segment. The
        // leading slash makes resolved() replace any path that base carries.
        const QString file = QStringLiteral("/previews/")
            + QString::fromLatin1(QUrl::toPercentEncoding(id)) + QStringLiteral(".wav");
        answer.insert(QLatin1String("previewUrl"), base.resolved(QUrl(file)).toString());
    } else if (!given.isNull()) {
        answer.insert(QLatin1String("previewUrl"), given);
    }
    return answer;
}

SiteReply results(const QJsonArray &found)
{
    return SiteReply::json(200,
        QJsonDocument(QJsonObject { { QLatin1String("resultCount"), found.size() },
            { QLatin1String("results"), found } }));
}

bool holdsEveryWord(const QJsonObject &song, const QString &term)
{
    const QString text = song.value(QLatin1String("artist")).toString() + QLatin1Char(' ')
        + song.value(QLatin1String("title")).toString();
    const QStringList words = term.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Without this check a blank term would pass the loop below and match every song. Words match
    // as substrings, so "ove" finds "Love".
    if (words.isEmpty())
        return false;
    for (const QString &word : words)
        if (!text.contains(word, Qt::CaseInsensitive))
            return false;
    return true;
}

} // namespace

QByteArray previewWave(double frequency, double seconds)
{
    // The clamp also bounds the sizes: 60 seconds give 2,646,000 frames and 5,292,000 bytes, which
    // fit the int passed to reserve(). A negative length gives a header with no samples.
    const qint64 frames = qint64(std::clamp(seconds, 0.0, kMaxPreviewSeconds) * kSampleRate);
    const quint32 dataBytes = quint32(frames * 2);
    QByteArray wave;
    wave.reserve(44 + int(dataBytes));
    auto u32 = [&wave](quint32 value) {
        char bytes[4];
        qToLittleEndian(value, bytes);
        wave.append(bytes, 4);
    };
    auto u16 = [&wave](quint16 value) {
        char bytes[2];
        qToLittleEndian(value, bytes);
        wave.append(bytes, 2);
    };
    wave.append("RIFF");
    // The RIFF size leaves out its own tag and this field, hence 36 of the 44 header bytes. One
    // second of sound has 88,200 data bytes, so 88,236 is written.
    u32(36 + dataBytes);
    wave.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(kSampleRate);
    u32(kSampleRate * 2);
    u16(2);
    u16(16);
    wave.append("data");
    u32(dataBytes);
    for (qint64 i = 0; i < frames; ++i) {
        const double sample = 0.5 * std::sin(2 * M_PI * frequency * double(i) / kSampleRate);
        // Half amplitude peaks near 16,384, well inside qint16. The cast to quint16 keeps the bit
        // pattern, so -1 is written as the bytes FF FF.
        u16(quint16(qint16(std::lround(sample * 32767))));
    }
    return wave;
}

std::optional<SiteReply> answerLookupRequest(DevSiteStore &store, const SiteRequest &request)
{
    if (request.method != QLatin1String("GET") || request.segments.isEmpty())
        return std::nullopt;
    const QString &first = request.segments.first();
    if (request.segments.size() == 1 && first == QLatin1String("lookup")) {
        const QString id = request.query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
        QJsonArray found;
        for (const QJsonValue &song : store.catalogue())
            if (!id.isEmpty() && catalogueID(song.toObject()) == id)
                found.append(result(song.toObject(), request.baseUrl));
        return results(found);
    }
    if (request.segments.size() == 1 && first == QLatin1String("search")) {
        const QString term = request.query.queryItemValue(QStringLiteral("term"), QUrl::FullyDecoded);
        bool given = false;
        const int asked = request.query.queryItemValue(QStringLiteral("limit")).toInt(&given);
        const int limit = given ? asked : 50;
        QJsonArray found;
        for (const QJsonValue &song : store.catalogue()) {
            // The limit is tested before a song is added, so zero or a negative number gives an
            // empty list. A limit that is not a number falls back to the default.
            if (found.size() >= limit)
                break;
            if (holdsEveryWord(song.toObject(), term))
                found.append(result(song.toObject(), request.baseUrl));
        }
        return results(found);
    }
    if (request.segments.size() == 2 && first == QLatin1String("previews")) {
        const QString file = request.segments.at(1);
        if (!file.endsWith(QLatin1String(".wav")))
            return SiteReply::error(404, QStringLiteral("No such preview."));
        const QString id = file.chopped(4);
        for (const QJsonValue &value : store.catalogue()) {
            const QJsonObject song = value.toObject();
            if (catalogueID(song) != id)
                continue;
            return SiteReply { 200,
                previewWave(song.value(QLatin1String("previewTone")).toDouble(440),
                    song.value(QLatin1String("previewSeconds")).toDouble(3)),
                "audio/wav", {} };
        }
        return SiteReply::error(404, QStringLiteral("No such preview."));
    }
    return std::nullopt;
}
