/*
 * Moves a song record between its outside forms and builds the links that lead to the song. A
 * notification payload is read leniently, with optional entries of another type falling back to
 * absent or 0, while a JSON value is read strictly and one bad field discards the whole record. On
 * the way out, writeJson streams the fields into a writer, and encodeJson hands over the text only
 * if that writer ended complete. Links that search for the song share one percent-encoded text, so
 * the escaping rules sit in a single place.
 */
#include "MatchInfo.h"

#include "JsonFields.h"
#include "JsonWriter.h"

#include <QChar>

namespace {

// The type is checked first because QVariant would also convert a number to text; here such a
// value counts as absent. Empty text still counts as present.
std::optional<QString> textValue(const QVariantMap &map, const QString &key)
{
    const auto it = map.constFind(key);
    if (it == map.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

std::optional<QUrl> urlValue(const QVariantMap &map, const QString &key)
{
    const auto text = textValue(map, key);
    if (!text)
        return std::nullopt;
    return urlFromText(*text);
}

// A number of the payload. Floating-point values are what the sender writes; whole numbers are
// accepted too, because a payload read back from JSON carries 12.0 as the integer 12.
double numberValue(const QVariantMap &map, const QString &key)
{
    const auto it = map.constFind(key);
    if (it == map.constEnd())
        return 0;
    switch (it->typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return it->toDouble();
    default:
        return 0;
    }
}

bool keepsUnescaped(char32_t codePoint)
{
    if (codePoint == U'-' || codePoint == U'.' || codePoint == U'_' || codePoint == U'~')
        return true;
    // Going by Unicode category instead of ASCII ranges keeps "é" as it is, while a blank, "&" and
    // "%" reach the default and are escaped.
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

} // namespace

QString percentEncodeAlphanumerics(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size() * 3);
    // Splitting into code points first lets a character stored as a surrogate pair be classified
    // and encoded as one.
    const QList<uint> codePoints = text.toUcs4();
    for (const uint codePoint : codePoints) {
        const auto scalar = static_cast<char32_t>(codePoint);
        const QString single = QString::fromUcs4(&scalar, 1);
        if (keepsUnescaped(scalar)) {
            out += single;
            continue;
        }
        for (const char byte : single.toUtf8()) {
            // A plain char may be negative and would then index outside the digits. "€" has the
            // bytes E2 82 AC and becomes "%E2%82%AC".
            const auto b = static_cast<unsigned char>(byte);
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0xf]);
        }
    }
    return out;
}

QString MatchInfo::encodedSearchText() const
{
    // Artist "A&B" with title "C" gives "A%26B%20C".
    return percentEncodeAlphanumerics(artist + QLatin1Char(' ') + title);
}

std::optional<QUrl> MatchInfo::appleMusicLink() const
{
    if (appleMusicURL)
        return appleMusicURL;
    const QString encoded = encodedSearchText();
    if (encoded.isEmpty())
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromLatin1(kAppleMusicWebHost));
    url.setPath(QStringLiteral("/search"));
    // The term is already encoded, so an ampersand in a name arrives as %26 and cannot begin a
    // second query parameter.
    url.setQuery(QStringLiteral("term=") + encoded, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> MatchInfo::spotifyAppURL() const
{
    const QString encoded = encodedSearchText();
    if (encoded.isEmpty())
        return std::nullopt;
    // fromEncoded takes the escapes as they stand; encoding the text once more would turn %20 into
    // %2520.
    QUrl url = QUrl::fromEncoded(
        (QStringLiteral("spotify:search:") + encoded).toUtf8(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> MatchInfo::spotifyWebURL() const
{
    const QString encoded = encodedSearchText();
    if (encoded.isEmpty())
        return std::nullopt;
    // Here the search text is part of the path, so a slash in a title must arrive as %2F to stay
    // within one segment.
    QUrl url = QUrl::fromEncoded((QStringLiteral("https://") + QString::fromLatin1(kSpotifyWebHost)
                                     + QStringLiteral("/search/") + encoded)
                                     .toUtf8(),
        QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<MatchInfo> MatchInfo::fromUserInfo(const QVariantMap &userInfo)
{
    const auto flag = userInfo.constFind(QStringLiteral("murvane.match"));
    // The type test matters: the text "true" would also convert to true, yet it is refused.
    if (flag == userInfo.constEnd() || flag->typeId() != QMetaType::Bool || !flag->toBool())
        return std::nullopt;
    const auto title = textValue(userInfo, QStringLiteral("title"));
    const auto artist = textValue(userInfo, QStringLiteral("artist"));
    if (!title || !artist)
        return std::nullopt;

    // From here on nothing rejects the record: a missing number becomes 0, and a missing optional
    // entry stays absent.
    MatchInfo info;
    info.title = *title;
    info.artist = *artist;
    info.artworkURL = urlValue(userInfo, QStringLiteral("artworkURL"));
    info.appleMusicURL = urlValue(userInfo, QStringLiteral("appleMusicURL"));
    info.appleMusicID = textValue(userInfo, QStringLiteral("appleMusicID"));
    info.isrc = textValue(userInfo, QStringLiteral("isrc"));
    info.shazamID = textValue(userInfo, QStringLiteral("shazamID"));
    info.matchOffset = numberValue(userInfo, QStringLiteral("matchOffset"));
    info.secondsToMatch = numberValue(userInfo, QStringLiteral("secondsToMatch"));
    info.variant = textValue(userInfo, QStringLiteral("variant"));
    // A confidence entry in the payload is not read.
    info.confidence = std::nullopt;
    return info;
}

// Writes into the caller's writer, so the record can also be nested in a larger array or object. A
// failure is not reported here; the writer's owner has to check for it afterwards.
void writeJson(JsonWriter &writer, const MatchInfo &info)
{
    // Key and value are written together or not at all, since a key without a value would break
    // the object.
    const auto optionalText = [&writer](QStringView key, const std::optional<QString> &text) {
        if (text) {
            writer.key(key);
            writer.value(*text);
        }
    };
    const auto optionalUrl = [&writer](QStringView key, const std::optional<QUrl> &url) {
        if (url) {
            writer.key(key);
            writer.value(QString::fromUtf8(url->toEncoded()));
        }
    };

    writer.beginObject();
    writer.key(u"title");
    writer.value(info.title);
    writer.key(u"artist");
    writer.value(info.artist);
    optionalUrl(u"artworkURL", info.artworkURL);
    optionalUrl(u"appleMusicURL", info.appleMusicURL);
    optionalText(u"appleMusicID", info.appleMusicID);
    optionalText(u"isrc", info.isrc);
    optionalText(u"shazamID", info.shazamID);
    writer.key(u"matchOffset");
    writer.value(info.matchOffset);
    writer.key(u"secondsToMatch");
    writer.value(info.secondsToMatch);
    optionalText(u"variant", info.variant);
    if (info.confidence) {
        writer.key(u"confidence");
        // This picks the writer's float overload, so 0.8 is not widened to double and written with
        // extra digits.
        writer.value(*info.confidence);
    }
    writer.endObject();
}

std::optional<QByteArray> encodeJson(const MatchInfo &info)
{
    JsonWriter writer;
    writeJson(writer, info);
    // A NaN matchOffset, for example, marks the writer failed, and the partial text is dropped
    // with it.
    if (!writer.isComplete())
        return std::nullopt;
    return writer.bytes();
}

std::optional<MatchInfo> matchInfoFromJson(
    const QJsonValue &value, QString *error, const QString &where)
{
    const auto object = JsonFields::object(value, where, error);
    if (!object)
        return std::nullopt;
    JsonFields fields(*object, where);
    MatchInfo info;
    info.title = fields.requiredString(u"title");
    info.artist = fields.requiredString(u"artist");
    info.artworkURL = fields.optionalUrl(u"artworkURL");
    info.appleMusicURL = fields.optionalUrl(u"appleMusicURL");
    info.appleMusicID = fields.optionalString(u"appleMusicID");
    info.isrc = fields.optionalString(u"isrc");
    info.shazamID = fields.optionalString(u"shazamID");
    info.matchOffset = fields.requiredDouble(u"matchOffset");
    info.secondsToMatch = fields.requiredDouble(u"secondsToMatch");
    info.variant = fields.optionalString(u"variant");
    info.confidence = fields.optionalFloat(u"confidence");
    // Checked once after the reads, so info may be incomplete until this point. A message already
    // in `error` is kept.
    if (!fields.ok()) {
        if (error && error->isEmpty())
            *error = fields.error();
        return std::nullopt;
    }
    return info;
}
