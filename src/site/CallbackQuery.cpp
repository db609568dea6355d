/*
 * Splits the query of a link into decoded items, kept in link order, and finds items by exact
 * name.
 */
#include "CallbackQuery.h"

namespace CallbackQuery {

QList<Item> items(const QUrl &url)
{
    QList<Item> result;
    if (!url.hasQuery())
        return result;
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    if (query.isEmpty())
        return result;
    // Pieces are cut while still encoded and decoded afterwards, so "a=x%26y" gives the value
    // "x&y"; only the first "=" separates, so "a=b=c" gives "b=c".
    for (const QByteArray &piece : query.split('&')) {
        const qsizetype equals = piece.indexOf('=');
        if (equals < 0) {
            result.append({QUrl::fromPercentEncoding(piece), std::nullopt});
        } else {
            result.append({QUrl::fromPercentEncoding(piece.left(equals)),
                           QUrl::fromPercentEncoding(piece.mid(equals + 1))});
        }
    }
    return result;
}

std::optional<Item> first(const QList<Item> &items, const QString &name)
{
    for (const Item &item : items) {
        if (item.name == name)
            return item;
    }
    return std::nullopt;
}

} // namespace CallbackQuery
