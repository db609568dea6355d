/*
 * Turns a link into a sign-in result by checking scheme and host first and then the query items.
 */
#include "AuthCallback.h"

#include "CallbackQuery.h"

std::optional<AuthCallback> AuthCallback::fromURL(const QUrl &url)
{
    if (url.scheme() != QLatin1String("murvane") || url.host() != QLatin1String("auth"))
        return std::nullopt;
    const QList<CallbackQuery::Item> items = CallbackQuery::items(url);
    if (items.isEmpty())
        return std::nullopt;
    // Only the first item of a name counts: "handoff&handoff=x" finds the bare one and goes on to
    // the error check.
    if (const auto handoff = CallbackQuery::first(items, QStringLiteral("handoff")); handoff && handoff->value)
        return AuthCallback{Kind::handoff, *handoff->value};
    if (const auto error = CallbackQuery::first(items, QStringLiteral("error")); error && error->value)
        return AuthCallback{Kind::error, *error->value};
    return std::nullopt;
}
