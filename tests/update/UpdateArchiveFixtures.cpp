/*
 * Builds zip archives in memory with libarchive, patches chosen header fields in the finished
 * bytes, and makes and uses libsodium signing keys. An entry list, such as the one build()
 * returns, goes through zip(), and the resulting bytes can then pass through withUnixMode() or
 * withDeclaredSize(). Both patchers find their record by signature and name, then overwrite fields
 * in place, so the archive keeps its length and its offsets stay valid. Failures that are checked
 * for are thrown as std::runtime_error.
 */
#include "UpdateArchiveFixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <stdexcept>

namespace UpdateArchiveFixtures {
namespace {

// libarchive's write callback: `buffer` is the QByteArray that zip() handed to
// archive_write_open(). Returning the full size tells libarchive that the whole block was taken.
la_ssize_t append(archive *, void *buffer, const void *data, size_t size)
{
    static_cast<QByteArray *>(buffer)->append(static_cast<const char *>(data), qsizetype(size));
    return la_ssize_t(size);
}

} // namespace

QByteArray zip(const QList<Entry> &entries)
{
    QByteArray result;
    archive *writer = archive_write_new();
    archive_write_set_format_zip(writer);
    // No padding after the end of the archive, so cutting it short really cuts into it.
    archive_write_set_bytes_in_last_block(writer, 1);
    archive_write_open(writer, &result, nullptr, append, nullptr);
    for (const Entry &item : entries) {
        archive_entry *entry = archive_entry_new();
        const QByteArray path = item.path.toUtf8();
        archive_entry_set_pathname(entry, path.constData());
        switch (item.type) {
        case Entry::Type::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The zip header is written before the data, so the size has to be known here.
            archive_entry_set_size(entry, item.content.size());
            break;
        case Entry::Type::directory:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case Entry::Type::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.content.constData());
            break;
        }
        archive_entry_set_perm(entry, item.mode);
        archive_entry_set_mtime(entry, 1'700'000'000, 0);
        // Anything but ARCHIVE_OK throws, a warning included. The exception copies the text, which
        // belongs to the writer.
        if (archive_write_header(writer, entry) != ARCHIVE_OK)
            throw std::runtime_error(archive_error_string(writer));
        if (item.type == Entry::Type::file && !item.content.isEmpty())
            archive_write_data(writer, item.content.constData(), size_t(item.content.size()));
        archive_entry_free(entry);
    }
    // Closing writes the central directory through append(), so `result` is complete only after
    // this call.
    archive_write_close(writer);
    archive_write_free(writer);
    return result;
}

namespace {

// The offset of the record with `signature` that names `path`; the name's length is at
// `lengthAt` and the name at `nameAt` (26 and 30 in a local header, 28 and 46 in a central
// record).
qsizetype recordOf(const QByteArray &archive, const char *signature, qsizetype lengthAt, qsizetype nameAt,
                   const QString &path)
{
    const QByteArray name = path.toUtf8();
    for (qsizetype at = archive.indexOf(signature); at >= 0; at = archive.indexOf(signature, at + 4)) {
        const auto *record = reinterpret_cast<const uchar *>(archive.constData() + at);
        // Little-endian length: bytes 0x0b 0x00 give 11. Reading through uchar keeps bytes from
        // 0x80 up from turning negative.
        const qsizetype nameLength = record[lengthAt] | record[lengthAt + 1] << 8;
        // The whole stored name must match, including the trailing slash of a directory. With
        // duplicate names the first record wins.
        if (archive.mid(at + nameAt, nameLength) == name)
            return at;
    }
    throw std::runtime_error("no such entry");
}

// Overwrites four existing bytes, lowest first, so `at + 3` must lie inside the archive.
void put32(QByteArray &archive, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        archive[at + i] = char((value >> (8 * i)) & 0xff);
}

} // namespace

QByteArray withUnixMode(QByteArray archive, const QString &path, quint32 mode)
{
    const qsizetype at = recordOf(archive, "PK\x01\x02", 28, 46, path);
    archive[at + 5] = 3; // made on Unix: the mode is in the upper half of the attributes
    // For a named pipe with mode 010644 (0x11a4) the value is 0x11a40000, stored as 00 00 a4 11.
    put32(archive, at + 38, mode << 16);
    return archive;
}

QByteArray withDeclaredSize(QByteArray archive, const QString &path, quint32 size)
{
    // The size is held twice and a reader may use either copy, so both are changed. The compressed
    // size and the data stay as they were.
    put32(archive, recordOf(archive, "PK\x03\x04", 26, 30, path) + 22, size);
    put32(archive, recordOf(archive, "PK\x01\x02", 28, 46, path) + 24, size);
    return archive;
}

QList<Entry> build(const QString &top, const QString &version, const QString &launchMarker)
{
    using Type = Entry::Type;
    // Folders come before their contents, and the link target is relative to lib/. The modes
    // deliberately vary: 06755 carries the setuid and setgid bits, while 0666 and 0777 are
    // world-writable. `version` and `launchMarker` land inside single-quoted shell strings, so
    // neither may contain a single quote.
    return {
        {top + QStringLiteral("/"), Type::directory, {}, 0755},
        {top + QStringLiteral("/bin/"), Type::directory, {}, 0755},
        {top + QStringLiteral("/bin/murvane"), Type::file,
         "#!/bin/sh\nprintf 'Murvane %s\\n' '" + version.toUtf8() + "' > '" + launchMarker.toUtf8() + "'\n", 06755},
        {top + QStringLiteral("/bundle.json"), Type::file, "{\"version\": \"" + version.toUtf8() + "\"}\n", 0666},
        {top + QStringLiteral("/lib/"), Type::directory, {}, 0777},
        {top + QStringLiteral("/lib/data.txt"), Type::file, "data of " + version.toUtf8() + "\n", 0644},
        {top + QStringLiteral("/lib/current"), Type::symlink, "data.txt", 0777},
    };
}

KeyPair makeKeyPair()
{
    // sodium_init() returns 1 when the library is already running, so only a negative result is a
    // failure and repeated calls work.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium did not start");
    KeyPair pair;
    // libsodium writes fixed-length keys into these buffers, so they need their full size first.
    pair.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    pair.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(pair.publicKey.data()),
                        reinterpret_cast<unsigned char *>(pair.secretKey.data()));
    return pair;
}

// Makes a detached signature: the result holds only the crypto_sign_BYTES signature, not the data.
// `secretKey` must have the full length that makeKeyPair() gives it, since no length is passed on.
QByteArray sign(const QByteArray &data, const QByteArray &secretKey)
{
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(data.constData()),
                         static_cast<unsigned long long>(data.size()),
                         reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return signature;
}

} // namespace UpdateArchiveFixtures
