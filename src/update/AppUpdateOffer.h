#pragma once

#include "UpdateNote.h"

#include <QString>
#include <QUrl>

// What the application may offer the user: a newer version on the store page, or a newer direct
// build described by the manifest. Both carry the offered version first.
struct AppUpdateOffer {
    enum class Kind { store, direct };

    Kind kind = Kind::direct;
    QString version;
    QUrl url;        // the store page (store offers)
    UpdateNote note; // the manifest (direct offers)

    bool operator==(const AppUpdateOffer &) const = default;

    static AppUpdateOffer store(const QString &version, const QUrl &url) { return {Kind::store, version, url, {}}; }
    static AppUpdateOffer direct(const UpdateNote &note) { return {Kind::direct, note.version, {}, note}; }
};
