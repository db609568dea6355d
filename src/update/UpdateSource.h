#pragma once

#include <QString>
#include <QUrl>

// The fixed addresses of the update sources, below three bases that are settings: the product
// web site (MURVANE_SITE_URL), the update manifest's base (MURVANE_UPDATE_URL, the site when
// unset) and the store lookup host (MURVANE_LOOKUP_URL). Each base is taken from the environment
// when it is acceptable, else from the build; https anywhere, plain http only to a loopback host.
namespace UpdateSource {

struct Settings {
    QString site;
    QString update;
    QString lookup;
};

struct Addresses {
    QUrl noteURL;        // <update base>/updates/linux.json: the manifest
    QUrl downloadURL;    // <site>/download/Murvane-Linux-latest.zip: the newest direct build
    QUrl signatureURL;   // the download address + ".sig": its detached Ed25519 signature
    QUrl settingsURL;    // <site>/settings: named when the application cannot replace itself
    QUrl storeLookupURL; // <lookup host>/lookup?bundleId=com.quenharbor.murvane&entity=macSoftware

    bool operator==(const Addresses &) const = default;
};

bool isAcceptableBase(const QUrl &url);

// The addresses from run-time settings, each falling back to its build setting.
Addresses from(const Settings &runtime, const Settings &build);

// The addresses of this process (environment and build settings), made once on first use.
const Addresses &current();

} // namespace UpdateSource
