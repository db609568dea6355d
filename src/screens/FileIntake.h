#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

// Taking files in: every file to identify gets a place of its own in a private folder under the
// temporary folder, and the player and the engine work from there, never on the user's path. The
// user may move, rename or delete the file meanwhile and the program goes on reading what was
// handed over.
//
// That place is no copy of the data: a handed file may be a 50 GB video, and the temporary folder
// may be memory (tmpfs). The handed file is opened once, and the place is a link to that open
// descriptor (/proc/<pid>/fd/<n>), so it reads the very file that was handed over, costs no
// blocks, and is gone with the process.
namespace FileIntake {

// Holds the handed file open while its place is in use. When it ends, the place (the link and
// its folder) is removed first, then the descriptor closed, so the link never outlives the
// descriptor it names. Touches the disk when it ends.
class Hold {
public:
    Hold(int fd, QString link);
    ~Hold();
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

private:
    int m_fd;
    QString m_link;
};

struct Copy {
    // The place's path; empty when the file could not be taken in.
    QString path;
    // Why the file could not be taken in; empty on success.
    QString error;
    // Keeps the file open for the place: it must live as long as the place is read.
    std::shared_ptr<Hold> hold;
    bool ok() const { return !path.isEmpty(); }
};

// The folders of places begin with this, so that those a crashed run left can be told apart.
inline constexpr const char *kFolderPrefix = "murvane-intake-";

// Takes the file at `source` (the path's bytes, which need not be UTF-8) in: opens it, refuses
// anything but a regular file, and makes a new folder "murvane-intake-<pid>-<UUID>" (the user's only)
// under `temporaryRoot` (the system's temporary folder when empty) with a link named after the
// file (displayName()) to the open file. Touches the disk: call it off the GUI thread. When it
// fails the new folder is removed again (nothing is left behind).
Copy uniqueTemporaryCopy(const QByteArray &source, const QString &temporaryRoot = {});

// Removes the places a run of the program left behind (a crash keeps them): the folders
// "murvane-intake-*" of this user under `temporaryRoot` (the system's temporary folder when
// empty) with what is in them, never following a link; this process's own are kept. Call it at
// start, once this process is the one instance, off the GUI thread. The number of folders
// removed.
int removeLeftovers(const QString &temporaryRoot = {});

// The bytes of a local file URL's path, as the file system has them: a name that is not valid
// UTF-8 stays percent-encoded in the URL, and only its bytes open the file.
QByteArray localPath(const QUrl &file);

// The last component of `path` in a readable form: bytes that are not UTF-8 each show as U+FFFD.
QString displayName(const QByteArray &path);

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
