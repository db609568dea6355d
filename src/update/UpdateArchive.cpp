#include "UpdateArchive.h"

#include "UpdateError.h"

#include <QStringList>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <memory>

namespace UpdateArchive {
namespace {

struct ReaderDeleter {
    void operator()(archive *reader) const { archive_read_free(reader); }
};
struct WriterDeleter {
    void operator()(archive *writer) const { archive_write_free(writer); }
};

[[noreturn]] void damaged()
{
    throw UpdateError::damagedDownload(QStringLiteral("the download could not be unpacked"));
}

// The parts of an entry's name; refuses absolute names and ".." parts.
QStringList nameParts(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QChar(0)))
        damaged();
    QStringList parts;
    for (const QString &part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            damaged();
        if (part != QLatin1String("."))
            parts.append(part);
    }
    if (parts.isEmpty())
        damaged();
    return parts;
}

// A link stays inside the top-level folder when, read from the folder holding the link, it never
// climbs above that top-level folder.
void requireLinkInside(const QStringList &entryParts, const QString &target)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        damaged();
    QStringList where = entryParts.mid(0, entryParts.size() - 1);
    for (const QString &part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            where.removeLast();
            if (where.isEmpty())
                damaged();
            continue;
        }
        where.append(part);
    }
}

quint64 le16(const uchar *at)
{
    return quint64(at[0]) | quint64(at[1]) << 8;
}
quint64 le32(const uchar *at)
{
    return le16(at) | le16(at + 2) << 16;
}
quint64 le64(const uchar *at)
{
    return le32(at) | le32(at + 4) << 32;
}

constexpr quint64 kEndSignature = 0x06054b50;
constexpr quint64 kEnd64LocatorSignature = 0x07064b50;
constexpr quint64 kEnd64Signature = 0x06064b50;
constexpr quint64 kEntrySignature = 0x02014b50;
constexpr int kUnixHost = 3;

// The unpacked size of an entry whose central record says 0xFFFFFFFF: the first field of its
// Zip64 extra field.
quint64 zip64Size(const uchar *extra, quint64 length)
{
    quint64 at = 0;
    while (length - at >= 4) {
        const quint64 id = le16(extra + at);
        const quint64 size = le16(extra + at + 2);
        if (size > length - at - 4)
            break;
        if (id == 0x0001 && size >= 8)
            return le64(extra + at + 4);
        at += 4 + size;
    }
    damaged();
}

// What the archive's central directory declares, checked before anything is unpacked: the
// number of entries, their unpacked sizes and, for an archive made on a Unix system, each
// entry's file type. libarchive reads a named pipe of a zip as a plain file, so a special file is
// only seen here.
void checkDirectory(const QByteArray &data, const Limits &limits)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const quint64 size = quint64(data.size());
    // The end record: 22 bytes and a comment of at most 65535 bytes, last in the file.
    constexpr quint64 kEndLength = 22;
    if (size < kEndLength)
        damaged();
    quint64 end = size;
    for (quint64 at = size - kEndLength + 1; at-- > 0 && size - at <= kEndLength + 0xFFFF;) {
        if (le32(bytes + at) == kEndSignature && at + kEndLength + le16(bytes + at + 20) <= size) {
            end = at;
            break;
        }
    }
    if (end == size)
        damaged();
    quint64 count = le16(bytes + end + 10);
    quint64 directorySize = le32(bytes + end + 12);
    quint64 directoryOffset = le32(bytes + end + 16);
    quint64 directoryLimit = end;
    if (count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
        constexpr quint64 kLocatorLength = 20;
        constexpr quint64 kEnd64Length = 56;
        if (end < kLocatorLength || le32(bytes + end - kLocatorLength) != kEnd64LocatorSignature)
            damaged();
        const quint64 record = le64(bytes + end - kLocatorLength + 8);
        if (record > end - kLocatorLength || end - kLocatorLength - record < kEnd64Length
            || le32(bytes + record) != kEnd64Signature)
            damaged();
        count = le64(bytes + record + 32);
        directorySize = le64(bytes + record + 40);
        directoryOffset = le64(bytes + record + 48);
        directoryLimit = record;
    }
    if (count > quint64(limits.entries))
        damaged();
    if (directoryOffset > directoryLimit || directorySize > directoryLimit - directoryOffset)
        damaged();

    constexpr quint64 kEntryLength = 46;
    quint64 at = directoryOffset;
    const quint64 stop = directoryOffset + directorySize;
    quint64 declared = 0;
    for (quint64 i = 0; i < count; ++i) {
        if (stop - at < kEntryLength || le32(bytes + at) != kEntrySignature)
            damaged();
        const uchar *record = bytes + at;
        const quint64 nameLength = le16(record + 28);
        const quint64 extraLength = le16(record + 30);
        const quint64 length = kEntryLength + nameLength + extraLength + le16(record + 32);
        if (stop - at < length)
            damaged();
        quint64 unpacked = le32(record + 24);
        if (unpacked == 0xFFFFFFFF)
            unpacked = zip64Size(record + kEntryLength + nameLength, extraLength);
        if (record[5] == kUnixHost) {
            const quint64 type = (le32(record + 38) >> 16) & AE_IFMT;
            if (type != 0 && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
                damaged();
        }
        if (unpacked > quint64(limits.unpackedBytes) - declared)
            damaged();
        declared += unpacked;
        at += length;
    }
}

QString entryName(archive_entry *entry)
{
    if (const char *utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char *name = archive_entry_pathname(entry))
        return QString::fromLocal8Bit(name);
    return QString();
}

} // namespace

bool signatureValid(const QByteArray &archive, const QByteArray &signature, const QByteArray &publicKey)
{
    if (sodium_init() < 0 || signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(archive.constData()),
                                       static_cast<unsigned long long>(archive.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData()))
        == 0;
}

QString unpack(const QByteArray &data, const QString &destination, const Limits &limits)
{
    checkDirectory(data, limits);
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    if (!reader || !writer)
        damaged();
    // The seekable reader goes by the central directory at the end of the file, so an archive cut
    // short is refused as a whole instead of unpacking the entries before the cut.
    archive_read_support_format_zip_seekable(reader.get());
    // Names are checked above for absolute paths and ".." before the destination is put in
    // front, so the no-absolute-paths guard is ours; libarchive keeps the other two, and never
    // restores owners (no ARCHIVE_EXTRACT_OWNER) or exact modes (no ARCHIVE_EXTRACT_PERM).
    archive_write_disk_set_options(writer.get(),
                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS
                                       | ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_memory(reader.get(), data.constData(), size_t(data.size())) != ARCHIVE_OK)
        damaged();

    QString top;
    qint64 entries = 0;
    qint64 unpacked = 0; // what the entries really unpack to, whatever they declared
    for (;;) {
        archive_entry *entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            damaged();
        if (++entries > limits.entries)
            damaged();

        const QStringList parts = nameParts(entryName(entry));
        if (top.isEmpty())
            top = parts.first();
        else if (parts.first() != top)
            damaged();

        const mode_t type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry) != nullptr)
            damaged();
        if (type == AE_IFLNK) {
            if (parts.size() < 2)
                damaged();
            const char *target = archive_entry_symlink_utf8(entry);
            requireLinkInside(parts, target ? QString::fromUtf8(target) : QString());
        } else if (type == AE_IFREG) {
            if (parts.size() < 2)
                damaged();
        } else if (type != AE_IFDIR) {
            damaged();
        }

        archive_entry_set_perm(entry, type == AE_IFDIR ? 0755 : (archive_entry_perm(entry) & 0755) | 0600);
        const QByteArray path = (destination + QLatin1Char('/') + parts.join(QLatin1Char('/'))).toUtf8();
        archive_entry_set_pathname(entry, path.constData());
        archive_entry_set_pathname_utf8(entry, path.constData());

        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            damaged();
        if (type == AE_IFREG) {
            const void *block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            qint64 entryEnd = 0; // a block's offset past the data so far leaves a hole: it counts too
            for (;;) {
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                if (read < ARCHIVE_WARN || offset < 0 || qint64(size) > limits.unpackedBytes
                    || offset > limits.unpackedBytes - qint64(size))
                    damaged();
                const qint64 blockEnd = offset + qint64(size);
                if (blockEnd > entryEnd) {
                    unpacked += blockEnd - entryEnd;
                    entryEnd = blockEnd;
                }
                if (unpacked > limits.unpackedBytes)
                    damaged();
                if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                    damaged();
            }
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            damaged();
    }
    if (archive_write_close(writer.get()) < ARCHIVE_WARN || entries == 0 || top.isEmpty())
        damaged();
    return top;
}

} // namespace UpdateArchive
