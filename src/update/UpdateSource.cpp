/*
 * Builds the update addresses from three bases. Each base goes through chooseBase, which takes the
 * first acceptable candidate, run-time before build, and below then appends a fixed path. A base
 * that cannot be used becomes an invalid URL, and the addresses built on it are invalid too.
 */
#include "UpdateSource.h"

#include "LoopbackHost.h"

#ifndef MURVANE_SITE_URL
#define MURVANE_SITE_URL "https://murvane.app"
#endif
#ifndef MURVANE_UPDATE_URL
#define MURVANE_UPDATE_URL ""
#endif
#ifndef MURVANE_LOOKUP_URL
#define MURVANE_LOOKUP_URL "https://itunes.apple.com"
#endif

namespace UpdateSource {
namespace {

QUrl chooseBase(const QString &runtime, const QString &build)
{
    for (const QString &candidate : {runtime, build}) {
        const QUrl url(candidate, QUrl::StrictMode);
        // A run-time value that is set but not acceptable is passed over without an error.
        if (!candidate.isEmpty() && isAcceptableBase(url))
            return url;
    }
    return QUrl();
}

// `path` below the base's own path, so a base with a path prefix keeps it.
QUrl below(const QUrl &base, const QString &path)
{
    if (!base.isValid())
        return QUrl();
    QUrl url = base;
    QString prefix = base.path();
    // A base path of "/beta" becomes "/beta/", so "settings" lands at "/beta/settings".
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    url.setPath(prefix + path);
    // The copy still carries the base's query and fragment, which would otherwise follow the new
    // path.
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

} // namespace

bool isAcceptableBase(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host().toStdString()));
}

Addresses from(const Settings &runtime, const Settings &build)
{
    const QUrl site = chooseBase(runtime.site, build.site);
    QUrl update = chooseBase(runtime.update, build.update);
    // A run-time site therefore moves the manifest too, unless an acceptable update base is set.
    if (!update.isValid())
        update = site;
    const QUrl lookup = chooseBase(runtime.lookup, build.lookup);

    Addresses addresses;
    addresses.noteURL = below(update, QStringLiteral("updates/linux.json"));
    addresses.downloadURL = below(site, QStringLiteral("download/Murvane-Linux-latest.zip"));
    // Setting a path on an empty URL would make it a valid relative one, hiding that there is no
    // site.
    if (addresses.downloadURL.isValid()) {
        addresses.signatureURL = addresses.downloadURL;
        addresses.signatureURL.setPath(addresses.downloadURL.path() + QStringLiteral(".sig"));
    }
    addresses.settingsURL = below(site, QStringLiteral("settings"));
    addresses.storeLookupURL = below(lookup, QStringLiteral("lookup"));
    // Has to come after below, which clears the query.
    if (addresses.storeLookupURL.isValid())
        addresses.storeLookupURL.setQuery(QStringLiteral("bundleId=com.quenharbor.murvane&entity=macSoftware"));
    return addresses;
}

const Addresses &current()
{
    // Later changes to the environment have no effect on this process.
    static const Addresses addresses = from(
        {qEnvironmentVariable("MURVANE_SITE_URL"), qEnvironmentVariable("MURVANE_UPDATE_URL"),
         qEnvironmentVariable("MURVANE_LOOKUP_URL")},
        {QStringLiteral(MURVANE_SITE_URL), QStringLiteral(MURVANE_UPDATE_URL), QStringLiteral(MURVANE_LOOKUP_URL)});
    return addresses;
}

} // namespace UpdateSource
