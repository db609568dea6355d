/*
 * Picks fixed notice texts by comparing a scheme or host without regard to case; nothing is opened
 * or refused here.
 */
#include "HandOffNotice.h"

namespace HandOffNotice {

QString linkNotOpened(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("spotify"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Could not open Spotify: no application on this computer opens Spotify links.");
    return QStringLiteral("Could not open the link: no web browser on this computer opened it.");
}

QString browserNotOpened()
{
    return QStringLiteral("Could not open your web browser. Set a default web browser and try again.");
}

QString callbackRefused(const QString &host)
{
    // Every host other than "spotify", an empty one included, gets the sign-in text, so a new kind
    // of callback needs a branch of its own.
    if (host.compare(QLatin1String("spotify"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("A Spotify link that Murvane did not ask for was refused. Finish connecting Spotify in the browser window that Murvane opened.");
    return QStringLiteral("A sign-in link that Murvane did not ask for was refused. Finish signing in in the browser window that Murvane opened.");
}

} // namespace HandOffNotice
