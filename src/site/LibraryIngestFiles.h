#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <optional>

// The disk side of adding dropped audio files to the music folder: which files count as audio,
// how a copy is named when the name is taken, the copy itself, and the moves and date changes that
// the web site asks for afterwards. All of it blocks on the disk: call it off the GUI thread.
namespace LibraryIngestFiles {

// "mp3", "flac", "wav", "aiff", "aif", "aac", "m4a", "ogg".
const QSet<QString> &audioExtensions();

// Whether the file name's extension, compared in lower case, is one of the audio extensions.
bool isAudioFileName(const QString &fileName);

// The name tried for the counter-th copy of `fileName` (counter 2, 3, ...): the name without its
// extension, a space, the counter, "." and the extension as it was spelled ("SONG 2.MP3").
QString copyName(const QString &fileName, int counter);

// Copies `source` to the top level of `folder` under its own name, or the first free copy name.
// The bytes go to a hidden temporary file in the folder first, which is then renamed to the final
// name without replacing anything, so a failed or interrupted copy never leaves a partial file
// under that name. The modification date is kept. Gives the path of the copy, or none with
// `error` set.
std::optional<QString> copyIntoFolder(
    const QString &folder, const QString &source, QString *error = nullptr);

// One step of the site's organisation plan: moves the file at `fromPath` to `toPath` (both relative
// to the folder, both refused when they leave it), creating the destination's missing folders.
// Nothing happens unless the source exists and the destination does not; an existing destination
// is never replaced. True when the file was moved.
bool moveInsideFolder(const QString &folder, const QString &fromPath, const QString &toPath);

// An internet date-time with fractional seconds, such as 2024-05-01T12:30:00.000Z.
std::optional<QDateTime> parseFractionalDate(const QString &text);

// Gives the file at `filepath` (relative to the folder) the wanted modification time when it
// differs from the current one by more than one second. True when the date was changed.
bool restampIfNeeded(const QString &folder, const QString &filepath, const QString &mtime);

} // namespace LibraryIngestFiles

// The counts of one drop and the line that sums it up for the user.
struct LibraryIngestResult {
    int added = 0;
    int matched = 0;
    int skipped = 0;

    QString headline() const;

    friend bool operator==(const LibraryIngestResult &, const LibraryIngestResult &) = default;
};
