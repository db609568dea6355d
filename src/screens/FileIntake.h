#pragma once

#include <QString>
#include <optional>

// Taking files in: every file to identify is first copied into a folder of its own under the
// temporary folder, and the player and the engine work on that copy, never on the user's file.
namespace FileIntake {

struct Copy {
    // The copy's path; empty when the copy failed.
    QString path;
    // Why the copy failed (the file system's reason); empty on success.
    QString error;
    bool ok() const { return !path.isEmpty(); }
};

// Copies `source` into a new folder named by a fresh UUID under `temporaryRoot` (the system's
// temporary folder when empty), keeping the file's name. Touches the disk: call it off the GUI
// thread. When the copy fails the new folder is removed again (nothing is left behind).
Copy uniqueTemporaryCopy(const QString &source, const QString &temporaryRoot = {});
// uniqueTemporaryCopy(), then the copy opened as media: a copy that is no audio or video file (a
// text file, a damaged file, a file without an audio track) is removed with its folder again and
// fails with the decoder's reason, so it never reaches the player as a silent, dead entry. Touches
// the disk: call it off the GUI thread.
Copy mediaCopy(const QString &source, const QString &temporaryRoot = {});

// The folder a file dialog opens in: `preferred` (the desktop's Music or Videos folder) when it is
// a folder that exists, else `home`. Without a folder of its own the dialog would open in the
// program's working folder, which means nothing to the user. Touches the disk (one look-up).
QString dialogFolder(const QString &preferred, const QString &home);

// The texts of file intake.
// "Reading <name>…"
QString readingStatus(const QString &name);
// "Could not read <name>: <reason>"
QString readFailure(const QString &name, const QString &reason);
// The display name and status of a video picked from the Videos folder.
inline constexpr const char *kPickedVideoName = "Video from your library";
QString pickedVideoStatus();
// "Could not load the video: <reason>"
QString videoFailure(const QString &reason);
// "Adding 1 file…", "Adding 3 files…"
QString addingFiles(qsizetype count);
QString noMusicFolder();
// "Could not add the files. " + the site client's message
QString addFailure(const QString &message);

} // namespace FileIntake
