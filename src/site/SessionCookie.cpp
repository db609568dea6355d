#include "SessionCookie.h"

#include "SiteAPI.h"

namespace SessionCookie {

std::optional<QNetworkCookie> make(const QString &token, const QDateTime &now)
{
    const QString domain = SiteAPI::baseURL().host();
    if (domain.isEmpty())
        return std::nullopt;
    // Only the characters a cookie value may hold: a ";" or "," would end the value and let the
    // token add a cookie of its own, a line break would end the header.
    for (const QChar c : token) {
        const char16_t u = c.unicode();
        const bool cookieOctet = u == 0x21 || (u >= 0x23 && u <= 0x2B) || (u >= 0x2D && u <= 0x3A)
            || (u >= 0x3C && u <= 0x5B) || (u >= 0x5D && u <= 0x7E);
        if (!cookieOctet)
            return std::nullopt;
    }
    QNetworkCookie cookie(QByteArray(kName), token.toUtf8());
    cookie.setDomain(domain);
    cookie.setPath(QStringLiteral("/"));
    cookie.setSecure(true);
    cookie.setExpirationDate(now.addSecs(kLifetimeSeconds));
    cookie.setHttpOnly(true);
    return cookie;
}

} // namespace SessionCookie
