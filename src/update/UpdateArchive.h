#pragma once

#include <QByteArray>
#include <QString>

// Checking and unpacking the direct build's downloaded archive.
namespace UpdateArchive {

// Whether `signature` (64 bytes) is a detached Ed25519 signature of the whole `archive` by
// `publicKey` (32 bytes).
bool signatureValid(const QByteArray &archive, const QByteArray &signature, const QByteArray &publicKey);

// Unpacks a zip archive into the existing, empty folder `destination` (an absolute path without
// symbolic links) and returns the name of its one top-level folder. Refused, with nothing said
// about why beyond the message: an entry with an absolute name or a ".." part, a symbolic link
// that points outside the top-level folder, a hard link or a special file, more than one
// top-level entry or a top-level file, and any archive libarchive cannot read to its end.
// Owners are not restored and permissions are kept to rwxr-xr-x at most (no set-id bits).
// Throws UpdateError::damagedDownload("the download could not be unpacked").
QString unpack(const QByteArray &archive, const QString &destination);

} // namespace UpdateArchive
