#pragma once

#include <QString>

// The files that hold what the user listened to (the history, the log, recordings and kept
// originals) are readable by the user only: 0600, in folders the program makes 0700.
namespace PrivateFiles {

// Makes the folder `path` with the folders above it that are missing, each 0700 (the umask may
// only take more away); folders that exist already are left as they are. True when the folder
// exists at the end.
bool makeFolder(const QString &path);

// Takes group and other access away from an open file of the user's that still has some (one
// written before its files were kept private). A file the user does not own is left alone.
void tighten(int fd);
// The same for the file at `path`: a regular file only, never through a link.
void tighten(const QString &path);

} // namespace PrivateFiles
