#pragma once

#include "OperatingSystem.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The update manifest: one JSON object with the string keys "version", "build" and "minimumOS"
// (all required) and the optional string "os", the os-release ID that "minimumOS" is meant for.
// Other keys are ignored; keys match exactly.
struct UpdateNote {
    QString version;
    QString build;
    QString minimumOS;
    QString os;

    bool operator==(const UpdateNote &) const = default;

    // The manifest, or nothing when the document is not such an object.
    static std::optional<UpdateNote> fromJson(const QByteArray &document);

    // Whether the offered build runs on `system`: "minimumOS" is compared with the system's
    // version only when "os" names the system's ID; otherwise, or when either is absent, it is met.
    bool runsOn(const OperatingSystem &system) const;
};
