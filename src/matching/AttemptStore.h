#pragma once

#include "Attempt.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The history file: a compact JSON array of attempts, newest first. Pure functions of their
// arguments and the file; safe on any thread.
namespace AttemptStore {

// The most attempts a save keeps.
inline constexpr qsizetype kHistoryLimit = 300;

// The largest history file read. An attempt is its record and its candidates, a song record of a
// few hundred bytes each: a few kilobytes for most, and about 100 KB for a ten-minute live
// attempt over a mix that named a hundred songs, so 300 of the largest make some 30 MB. Twice
// that is still read (and takes some 300 MB while it is parsed); a larger file is not one this
// program wrote and is treated as unreadable (set aside, and the history starts empty).
inline constexpr qint64 kHistoryFileLimit = 64LL * 1024 * 1024;

// The repair message of an attempt whose work a quit interrupted.
inline constexpr char16_t kInterruptedMessage[] = u"Interrupted: the app was closed";
// The repaired status of a file identification or deep search a quit interrupted.
inline constexpr char16_t kSearchInterruptedStatus[] = u"Search interrupted: the app was closed";

// Whether a deep-search status text describes work still running: it begins with "Decoding" or
// "Window ", or it begins with "Deep search ", contains "/" and does not contain "matched".
// Exact and case-sensitive.
bool isInProgress(const QString &status);

// The outcome of reading the history file, for a caller that must not overwrite a damaged one.
struct Loaded {
    QList<Attempt> attempts; // repaired, in the file's order
    // The file exists but could not be read or did not decode as a whole.
    bool damaged = false;
    QString error;
};

// Reads and repairs the history at `path`: listening results become failed with
// kInterruptedMessage, running statuses become kSearchInterruptedStatus. A missing, unreadable or
// undecodable file (one bad attempt spoils all), and one larger than `maxBytes`, gives an empty
// list. The file is never changed.
QList<Attempt> load(const QString &path);
Loaded loadReporting(const QString &path, qint64 maxBytes = kHistoryFileLimit);

// Writes the first kHistoryLimit attempts to `path` atomically: a temporary file in the same
// folder that then replaces the old one, so a reader, a crash or a full disk never leaves half a
// file. The file is the user's only (0600), and a missing folder is made 0700. An encoding or write failure is ignored and leaves the old file as it was. Returns whether
// the file was written, for callers that want to know; the engine ignores it.
bool save(const QList<Attempt> &attempts, const QString &path);

// The file's bytes for `attempts` (all of them, no cap); nothing when a number is not finite.
std::optional<QByteArray> encodeHistory(const QList<Attempt> &attempts);
// The attempts of a history document, unrepaired; nothing (and a message) when it does not decode.
std::optional<QList<Attempt>> decodeHistory(const QByteArray &bytes, QString *error = nullptr);

// Applies the two repairs of a load to one attempt.
void repairInterrupted(Attempt &attempt);

} // namespace AttemptStore
