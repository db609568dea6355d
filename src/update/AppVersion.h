#pragma once

#include <QString>

// Dotted version strings: comparison, the offer rule and the running build's own version.
namespace AppVersion {

struct Current {
    QString version;
    QString build;
    bool operator==(const Current &) const = default;
};

// -1, 0 or 1. Pieces split at "." (empty pieces dropped) and read as signed 64-bit decimals; a
// piece that does not read counts as 0, and a shorter list is padded with zeros.
int compare(const QString &a, const QString &b);

// Whether the offered version and build are newer than the running ones: the build number
// decides only between equal versions.
bool isNewer(const QString &version, const QString &build, const QString &current, const QString &currentBuild);

// Whether the running system's version is at least `minimum`; an empty minimum is always met.
bool systemMeets(const QString &minimum, const QString &systemVersion);

// The running build's version (the project version) and build number; "0" for either when the
// build carries none.
Current current();

} // namespace AppVersion
