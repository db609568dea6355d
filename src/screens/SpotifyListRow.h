#pragma once

#include <QString>
#include <QStringList>

// What the Spotify list button of a card shows for a song's list state, and what clicking it does.
namespace SpotifyListRow {

enum class Kind { add, working, inList, failed };
enum class Action { none, startAdd, confirmRemoval, retryAdd, retryRemove };
// The operation a failed state records; a failure of unknown origin is retried as an add.
enum class Operation { add, remove };

struct Row {
    Kind kind = Kind::add;
    QString label;
    QString symbol;
    QString accessibilityLabel;
    Action action = Action::none;
    friend bool operator==(const Row &, const Row &) = default;
};

// States by the list model's names: "unknown" (also any unknown name), "notInList", "working",
// "inList" (with the playlists' names) and "failed" (with the message and the failed operation).
Row row(const QString &state, const QStringList &names, const QString &message, Operation failed);

// "In " and the names joined by ", ", or "In your list" without names; also the removal
// dialog's title.
QString inListLabel(const QStringList &names);

} // namespace SpotifyListRow
