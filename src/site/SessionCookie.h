#pragma once

#include <QDateTime>
#include <QNetworkCookie>
#include <QString>

#include <optional>

// The session cookie "mrv_session" that carries the session token to the web site.
namespace SessionCookie {

inline constexpr const char *kName = "mrv_session";
// How long a made cookie lives: 30 days from its making.
inline constexpr qint64 kLifetimeSeconds = 2592000;

// The cookie for `token`: domain the web site's host, path "/", secure, HttpOnly, expiring 30 days
// after `now`. The token goes in unchanged. Nothing when there is no web site host, or when the
// token holds a character outside those of a cookie value (a control character, space, '"', ',',
// ';', '\\' or anything beyond ASCII), which would let it end the value or the header and add more.
std::optional<QNetworkCookie> make(const QString &token, const QDateTime &now = QDateTime::currentDateTimeUtc());

} // namespace SessionCookie
