#pragma once

#include "SiteRecords.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The text and layout rules of the library screen's header, notice row, list and empty state.
// Stateless: the views call them with the model's values.
class LibraryListRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // The wait after the last change of filter, playlist or search before the list reloads.
    static constexpr int kReloadDelayMs = 250;
    // Widths of the header's filter row: status picker and the search field's narrowest form.
    static constexpr double kStatusPickerWidth = 260;
    static constexpr double kSearchFieldMinimumWidth = 160;
    static constexpr double kSearchFieldMaximumWidth = 240;
    static constexpr double kFilterSpacing = 12;

    using QObject::QObject;

    // The playlist menu's title: the chosen playlist's name; "All playlists" for none, for an
    // empty list, or for an identifier no playlist has.
    static QString playlistTitle(
        const QList<SiteRecords::LibraryPlaylist> &playlists, const std::optional<QString> &id);
    // One choice of the playlist menu: the name, a blank and the track count in parentheses.
    Q_INVOKABLE static QString playlistChoice(const QString &name, int trackCount);

    // "3 of 10 owned · 30%"; empty without statistics.
    static QString statsText(const std::optional<SiteRecords::Stats> &stats);
    // "Last synced " and the time relative to `now`; empty when `lastSyncAt` is absent or not an
    // internet date-time with fractional seconds.
    static QString lastSyncedText(const std::optional<QString> &lastSyncAt, const QDateTime &now);
    // The ISO 8601 internet date-time with fractional seconds the statistics carry; nothing for
    // any other form (one without fractional seconds included).
    static std::optional<QDateTime> parseFractionalTimestamp(const QString &text);
    // `date` relative to `now` in words, with named forms: "now", "yesterday", "last week",
    // "in 2 hours", "3 minutes ago". The largest whole unit is used.
    static QString relativeDate(const QDateTime &date, const QDateTime &now);

    // The track row's swipe action: "Wishlist" for an owned track ("OWNED" exactly), else "Owned".
    Q_INVOKABLE static QString swipeTitle(const QString &status);
    // Its tint: "gray" for an owned track, else "green".
    Q_INVOKABLE static QString swipeTint(const QString &status);

    // The empty state's title: the load error, or "No tracks here yet".
    Q_INVOKABLE static QString emptyTitle(const QString &error);
    // Whether the empty state shows: no tracks and no load running.
    Q_INVOKABLE static bool showsEmptyState(int trackCount, bool isLoading);
    // The notice row's symbol.
    Q_INVOKABLE static QString noticeSymbol(bool isError);

    // Whether the three filters fit in one row at `width` (else they stack in a column).
    Q_INVOKABLE static bool filtersFitInRow(double width, double playlistPillWidth);
};
