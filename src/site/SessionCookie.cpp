#include "SessionCookie.h"

#include "SiteAPI.h"

namespace SessionCookie {

std::optional<QNetworkCookie> make(const QString &token, const QDateTime &now)
{
    const QString domain = SiteAPI::baseURL().host();
    if (domain.isEmpty())
        return std::nullopt;
    for (const QChar c : token) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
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
