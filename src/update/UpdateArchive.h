#pragma once

#include <QByteArray>
#include <QString>

// Checking and unpacking the direct build's downloaded archive.
namespace UpdateArchive {

// What one update may hold. The direct build is one folder of the program and the libraries it
// brings: a few hundred megabytes in a few thousand files, a good deal less zipped. The limits
// leave a wide margin above that and stop a download or an archive that is not such a build
// (a compression bomb, a stream without end) long before it fills the memory or the disk.
struct Limits {
    qint64 archiveBytes = 512LL * 1024 * 1024;      // the download itself
    qint64 unpackedBytes = 2LL * 1024 * 1024 * 1024; // all files together, unpacked
    qint64 entries = 20'000;                         // files, folders and links
};

// Whether `signature` (64 bytes) is a detached Ed25519 signature of the whole `archive` by
// `publicKey` (32 bytes).
bool signatureValid(const QByteArray &archive, const QByteArray &signature, const QByteArray &publicKey);

// Unpacks a zip archive into the existing, empty folder `destination` (an absolute path without
// symbolic links) and returns the name of its one top-level folder. Refused, with nothing said
// about why beyond the message: an entry with an absolute name or a ".." part, a symbolic link
// that points outside the top-level folder, a hard link or a special file (a named pipe, a
// device, a socket), more than one top-level entry or a top-level file, more entries or more
// unpacked bytes than `limits` allow (by what the archive declares, before anything is written,
// and by what it really unpacks to), and any archive libarchive cannot read to its end.
// Owners are not restored and permissions are kept to rwxr-xr-x at most (no set-id bits).
// Throws UpdateError::damagedDownload("the download could not be unpacked").
QString unpack(const QByteArray &archive, const QString &destination, const Limits &limits = {});

} // namespace UpdateArchive
