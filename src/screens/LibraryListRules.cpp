#include "LibraryListRules.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>

QString LibraryListRules::playlistTitle(
    const QList<SiteRecords::LibraryPlaylist> &playlists, const std::optional<QString> &id)
{
    if (id) {
        for (const auto &playlist : playlists) {
            if (playlist.id == *id)
                return playlist.name;
        }
    }
    return QStringLiteral("All playlists");
}

QString LibraryListRules::playlistChoice(const QString &name, int trackCount)
{
    return name + QStringLiteral(" (") + QString::number(trackCount) + QLatin1Char(')');
}

QString LibraryListRules::statsText(const std::optional<SiteRecords::Stats> &stats)
{
    if (!stats)
        return {};
    return QString::number(stats->statusCounts.owned) + QStringLiteral(" of ")
        + QString::number(stats->totalTracks) + QStringLiteral(" owned · ")
        + QString::number(stats->completionPercentage) + QLatin1Char('%');
}

std::optional<QDateTime> LibraryListRules::parseFractionalTimestamp(const QString &text)
{
    // Internet date-time (RFC 3339) with a fraction of a second, as the site writes it.
    static const QRegularExpression form(QStringLiteral(
        R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d+(Z|[+-]\d{2}:\d{2})$)"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    // Qt reads at most milliseconds; longer fractions are cut to three digits.
    QString normal = text;
    const qsizetype dot = normal.indexOf(QLatin1Char('.'));
    qsizetype end = dot + 1;
    while (end < normal.size() && normal.at(end).isDigit())
        ++end;
    QString fraction = normal.mid(dot + 1, end - dot - 1).left(3);
    while (fraction.size() < 3)
        fraction.append(QLatin1Char('0'));
    normal = normal.left(dot + 1) + fraction + normal.mid(end);
    const QDateTime date = QDateTime::fromString(normal, Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString LibraryListRules::relativeDate(const QDateTime &date, const QDateTime &now)
{
    const double seconds = double(now.msecsTo(date)) / 1000.0;
    const bool future = seconds > 0;
    const double magnitude = std::fabs(seconds);
    struct Unit {
        double seconds;
        const char *one;
        const char *many;
        const char *last; // the named form of one unit ago, if any
        const char *next; // and of one unit ahead
    };
    static const Unit units[] = {
        { 365.0 * 86400, "year", "years", "last year", "next year" },
        { 30.0 * 86400, "month", "months", "last month", "next month" },
        { 7.0 * 86400, "week", "weeks", "last week", "next week" },
        { 86400, "day", "days", "yesterday", "tomorrow" },
        { 3600, "hour", "hours", nullptr, nullptr },
        { 60, "minute", "minutes", nullptr, nullptr },
        { 1, "second", "seconds", nullptr, nullptr },
    };
    for (const Unit &unit : units) {
        const auto count = static_cast<long long>(std::floor(magnitude / unit.seconds));
        if (count < 1)
            continue;
        if (count == 1 && unit.last)
            return QString::fromLatin1(future ? unit.next : unit.last);
        const QString amount
            = QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? unit.one : unit.many);
        return future ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
    }
    return QStringLiteral("now");
}

QString LibraryListRules::lastSyncedText(
    const std::optional<QString> &lastSyncAt, const QDateTime &now)
{
    if (!lastSyncAt)
        return {};
    const auto date = parseFractionalTimestamp(*lastSyncAt);
    if (!date)
        return {};
    return QStringLiteral("Last synced ") + relativeDate(*date, now);
}

QString LibraryListRules::swipeTitle(const QString &status)
{
    return status == QLatin1String("OWNED") ? QStringLiteral("Wishlist") : QStringLiteral("Owned");
}

QString LibraryListRules::swipeTint(const QString &status)
{
    return status == QLatin1String("OWNED") ? QStringLiteral("gray") : QStringLiteral("green");
}

QString LibraryListRules::emptyTitle(const QString &error)
{
    return error.isEmpty() ? QStringLiteral("No tracks here yet") : error;
}

bool LibraryListRules::showsEmptyState(int trackCount, bool isLoading)
{
    return trackCount == 0 && !isLoading;
}

QString LibraryListRules::noticeSymbol(bool isError)
{
    return isError ? QStringLiteral("exclamationmark.triangle.fill")
                   : QStringLiteral("checkmark.circle.fill");
}

bool LibraryListRules::filtersFitInRow(double width, double playlistPillWidth)
{
    return width >= playlistPillWidth + kFilterSpacing + kStatusPickerWidth + kFilterSpacing
            + kSearchFieldMinimumWidth;
}
