/*
 * Picks out the status lines that report a problem by comparing their beginnings with a fixed
 * list.
 */
#include "ListenStatus.h"

#include <array>

namespace ListenStatus {

std::optional<QString> problem(const QString &statusLine)
{
    static const std::array<QString, 7> prefixes { QStringLiteral("No microphone"),
        QStringLiteral("Could not"), QStringLiteral("Failed"), QStringLiteral("No sound is coming"),
        QStringLiteral("Busy with"), QStringLiteral("Request failed"),
        QStringLiteral("The service refused") };
    // Nothing is trimmed, so a leading space prevents a match; a match returns the whole line, not
    // just the prefix.
    for (const QString &prefix : prefixes) {
        if (statusLine.startsWith(prefix, Qt::CaseSensitive))
            return statusLine;
    }
    return std::nullopt;
}

} // namespace ListenStatus
