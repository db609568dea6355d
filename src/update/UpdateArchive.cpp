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

QString unpack(const QByteArray &data, const QString &destination)
{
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
    int entries = 0;
    for (;;) {
        archive_entry *entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            damaged();
        ++entries;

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
            for (;;) {
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                if (read < ARCHIVE_WARN || archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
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
