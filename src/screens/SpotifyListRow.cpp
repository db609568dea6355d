#include "SpotifyListRow.h"

namespace SpotifyListRow {

QString inListLabel(const QStringList &names)
{
    return QStringLiteral("In ")
        + (names.isEmpty() ? QStringLiteral("your list") : names.join(QStringLiteral(", ")));
}

Row row(const QString &state, const QStringList &names, const QString &message, Operation failed)
{
    if (state == QLatin1String("working"))
        return { Kind::working, {}, {}, {}, Action::none };
    if (state == QLatin1String("inList")) {
        const QString label = inListLabel(names);
        return { Kind::inList, label, QStringLiteral("checkmark"), label, Action::confirmRemoval };
    }
    if (state == QLatin1String("failed")) {
        // A failed removal is retried as a removal: retrying it as an add would put the song
        // back into a playlist the user asked to leave.
        if (failed == Operation::remove)
            return { Kind::failed, QStringLiteral("Could not remove, try again"),
                QStringLiteral("exclamationmark.triangle"),
                QStringLiteral("Could not remove: ") + message + QStringLiteral(". Try again."),
                Action::retryRemove };
        return { Kind::failed, QStringLiteral("Could not add, try again"),
            QStringLiteral("exclamationmark.triangle"),
            QStringLiteral("Could not add: ") + message + QStringLiteral(". Try again."),
            Action::retryAdd };
    }
    return { Kind::add, QStringLiteral("Add to list"), QStringLiteral("text.badge.plus"),
        QStringLiteral("Add to list"), Action::startAdd };
}

} // namespace SpotifyListRow
