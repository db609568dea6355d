#pragma once

#include "Attempt.h"

#include <QList>
#include <QString>
#include <optional>

// What an attempt's row says and offers: its title, source symbol, subtitle, status chip, the
// content by result, the cards of a match and the file its recording bar plays.
namespace AttemptRowText {

// Colours of the status chip, named as the theme names them.
enum class ChipColor { green, red, secondary };

struct Chip {
    QString text;
    ChipColor color = ChipColor::secondary;
    friend bool operator==(const Chip &, const Chip &) = default;
};

// What the row shows under its header.
enum class ContentKind { cards, failure, placeholder, listening, noMatch };

// The display name when present and not empty; else "File" for a file; else
// "Listened 12.5 s" (one decimal).
QString title(const Attempt &attempt);
// "desktopcomputer", "doc.badge.ellipsis" or "mic".
QString sourceSymbol(AudioSourceKind source);
// The start as the locale's abbreviated month, day, hour and minute, " · ", the source's label.
QString subtitle(const Attempt &attempt);
Chip chip(const Attempt &attempt);
// A file still being identified.
bool isFilePlaceholder(const Attempt &attempt);
ContentKind contentKind(const Attempt &attempt);
// The text of the failure, listening and no-match contents; empty for the others.
QString contentText(const Attempt &attempt);
// The placeholder's file name: the display name, else "Video".
QString placeholderName(const Attempt &attempt);
// The cards of a match: the stored candidates, or the match alone as one sighting of score 1.
QList<Candidate> matchedCandidates(const Attempt &attempt);

// The name of the file the recording bar plays (the kept original before the recording); nothing
// while the attempt is still listening or when it names neither.
std::optional<QString> mediaName(const Attempt &attempt);
// That file's path in `folder`, only when a file exists there now.
std::optional<QString> mediaPath(const Attempt &attempt, const QString &folder);
// The recording bar's title: the display name, else "Recording".
QString recordingTitle(const Attempt &attempt);
// The deep-search line shown under the row, unless the placeholder already carries it.
bool showsDeepSearchLine(const Attempt &attempt);

} // namespace AttemptRowText
