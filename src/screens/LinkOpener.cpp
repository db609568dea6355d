/*
 * Turns text into links that may be shown or opened, and hands the accepted ones to the desktop.
 * Opening a web or Spotify address first runs its text through the scheme check in allowed(), then
 * passes the result to hand(), which refuses an invalid URL or calls the current opener. The
 * opener's answer comes back through a callback, and a failure goes on to the sink. The opener and
 * the sink are shared by the whole process.
 */
#include "LinkOpener.h"

#include "AppLog.h"
#include "DesktopLinks.h"
#include "HandOffNotice.h"

namespace {

void openOnDesktop(const QUrl &url, std::function<void(bool)> done)
{
    DesktopLinks::handOff(url, std::move(done));
}

LinkOpener::Open &opener()
{
    static LinkOpener::Open open = openOnDesktop;
    return open;
}

LinkOpener::FailureSink &failureSink()
{
    static LinkOpener::FailureSink sink;
    return sink;
}

} // namespace

LinkOpener::LinkOpener(QObject *parent)
    : QObject(parent)
{ }

QUrl LinkOpener::allowed(const QString &text, const QStringList &schemes)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return {};
    const QString scheme = url.scheme().toLower();
    if (!schemes.contains(scheme))
        return {};
    // "https:page" has an allowed scheme but no host, so it is refused.
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && url.host().isEmpty())
        return {};
    // "spotify:track:abc" has the path "track:abc" and passes; a bare "spotify:" has none.
    if (scheme == QLatin1String("spotify") && url.path().isEmpty())
        return {};
    return url;
}

QUrl LinkOpener::webLink(const QString &text)
{
    return allowed(text, { QStringLiteral("http"), QStringLiteral("https") });
}

QUrl LinkOpener::spotifyLink(const QString &text)
{
    return allowed(text, { QStringLiteral("spotify"), QStringLiteral("https") });
}

QString LinkOpener::imageSource(const QString &text)
{
    const QUrl url = webLink(text);
    return url.isValid() ? url.toString(QUrl::FullyEncoded) : QString();
}

bool LinkOpener::hand(const QUrl &url, const QString &text, const char *site)
{
    if (!url.isValid()) {
        appLog(QStringLiteral("LINK refused kind=%1 text=%2")
                   .arg(QLatin1String(site), text.left(200)));
        return false;
    }
    // The answer may come after hand() has returned, so the callback holds its own copy of the
    // URL. `site` is copied only as a pointer and must outlive the call, as string literals do.
    opener()(url, [url, site](bool opened) {
        if (opened)
            return;
        appLog(QStringLiteral("LINK not opened kind=%1 scheme=%2").arg(QLatin1String(site), url.scheme()));
        if (const LinkOpener::FailureSink &sink = failureSink())
            sink(HandOffNotice::linkNotOpened(url));
    });
    return true;
}

bool LinkOpener::openWeb(const QString &text) const
{
    return hand(webLink(text), text, "web");
}

bool LinkOpener::openSpotify(const QString &text) const
{
    return hand(spotifyLink(text), text, "spotify");
}

void LinkOpener::setFailureSink(FailureSink sink)
{
    failureSink() = std::move(sink);
}

void LinkOpener::setOpenerForTesting(Open open)
{
    opener() = open ? std::move(open) : LinkOpener::Open(openOnDesktop);
}
