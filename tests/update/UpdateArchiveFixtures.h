#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Zip archives made in the test, including the malformed ones a real archiver would not make,
// and a key pair made for the run (no key is ever stored).
namespace UpdateArchiveFixtures {

struct Entry {
    enum class Type { file, directory, symlink };
    QString path;
    Type type = Type::file;
    QByteArray content; // file content, or the link's target
    int mode = 0644;
};

QByteArray zip(const QList<Entry> &entries);

// The archive with the Unix mode of the entry `path` in its central directory set to `mode`
// (type bits included): how a named pipe, a device or a socket is recorded, which libarchive
// will not write itself.
QByteArray withUnixMode(QByteArray archive, const QString &path, quint32 mode);
// The archive with the unpacked size that the entry `path` declares (in its local header and in
// the central directory) set to `size`, whatever its data unpacks to.
QByteArray withDeclaredSize(QByteArray archive, const QString &path, quint32 size);

// The folder of a direct build of `version` under the top-level name `top`, whose program
// writes "Murvane <version>" to `launchMarker` when started.
QList<Entry> build(const QString &top, const QString &version, const QString &launchMarker);

struct KeyPair {
    QByteArray publicKey;
    QByteArray secretKey;
};
KeyPair makeKeyPair();
QByteArray sign(const QByteArray &data, const QByteArray &secretKey);

} // namespace UpdateArchiveFixtures
