#pragma once

#include <QByteArray>
#include <QString>

// The running Linux system as /etc/os-release names it: `id` is its ID (for example "debian"),
// `version` its VERSION_ID (for example "12"). Either may be empty when the file lacks it.
struct OperatingSystem {
    QString id;
    QString version;
    bool operator==(const OperatingSystem &) const = default;

    // Reads /etc/os-release, else /usr/lib/os-release; read once per process.
    static OperatingSystem current();
    // The ID and VERSION_ID of an os-release text (KEY=value lines, values optionally quoted).
    static OperatingSystem parse(const QByteArray &osRelease);
};
