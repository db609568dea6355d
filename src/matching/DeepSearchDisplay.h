#pragma once

#include <QString>
#include <optional>

// What the window shows under an attempt for its deep-search status text. A pure function of the
// text, which the file and deep-search pipelines write in fixed forms.
namespace DeepSearchDisplay {

struct Shown {
    QString text; // the line to show
    std::optional<double> progress; // 0 to at most 1; absent when no fraction is known
    bool isRunning = false;

    friend bool operator==(const Shown &, const Shown &) = default;
};

// The line, fraction and running flag for `status`; nothing when the row shows no status line
// (the text mentions "candidate").
std::optional<Shown> shown(const QString &status);

} // namespace DeepSearchDisplay
