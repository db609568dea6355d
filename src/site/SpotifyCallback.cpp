/*
 * Recognises the link that ends the Spotify connection by scheme and host, then by its query
 * items.
 */
#include "SpotifyCallback.h"

#include "CallbackQuery.h"

std::optional<SpotifyCallback> SpotifyCallback::fromURL(const QUrl &url)
{
    if (url.scheme() != QLatin1String("murvane") || url.host() != QLatin1String("spotify"))
        return std::nullopt;
    const QList<CallbackQuery::Item> items = CallbackQuery::items(url);
    if (items.isEmpty())
        return std::nullopt;
    if (CallbackQuery::first(items, QStringLiteral("connected")))
        return SpotifyCallback{Kind::connected, {}};
    // An "error" item without a value yields nothing, as there is no code to hand on.
    if (const auto error = CallbackQuery::first(items, QStringLiteral("error")); error && error->value)
        return SpotifyCallback{Kind::error, *error->value};
    return std::nullopt;
}
