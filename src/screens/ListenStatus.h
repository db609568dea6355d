#pragma once

#include <QString>
#include <optional>

// Which of the matcher's status lines the listen tab shows as a problem under its button.
namespace ListenStatus {

// The line itself when it begins with one of the problem prefixes (case matters), else nothing.
std::optional<QString> problem(const QString &statusLine);

} // namespace ListenStatus
