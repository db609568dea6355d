#include "AttemptStore.h"

#include "JsonWriter.h"
#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AttemptStore {

bool isInProgress(const QString &status)
{
    if (status.startsWith(u"Decoding") || status.startsWith(u"Window "))
        return true;
    return status.startsWith(u"Deep search ") && status.contains(u'/')
        && !status.contains(u"matched");
}

void repairInterrupted(Attempt &attempt)
{
    if (attempt.result.isListening())
        attempt.result = Attempt::Result::failed(QString::fromUtf16(kInterruptedMessage));
    if (attempt.deepSearchStatus && isInProgress(*attempt.deepSearchStatus))
        attempt.deepSearchStatus = QString::fromUtf16(kSearchInterruptedStatus);
}

std::optional<QByteArray> encodeHistory(const QList<Attempt> &attempts)
{
    JsonWriter writer;
    writer.beginArray();
    for (const Attempt &attempt : attempts)
        writeJson(writer, attempt);
    writer.endArray();
    if (!writer.isComplete())
        return std::nullopt;
    return writer.bytes();
}

std::optional<QList<Attempt>> decodeHistory(const QByteArray &bytes, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("not JSON: ") + parseError.errorString()
                + QStringLiteral(" at ") + QString::number(parseError.offset);
        return std::nullopt;
    }
    if (!document.isArray()) {
        if (error)
            *error = QStringLiteral("history: expected an array");
        return std::nullopt;
    }
    const QJsonArray array = document.array();
    QList<Attempt> attempts;
    attempts.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        QString attemptError;
        auto attempt
            = attemptFromJson(array.at(i), &attemptError, QStringLiteral("attempt[%1]").arg(i));
        if (!attempt) {
            if (error)
                *error = attemptError;
            return std::nullopt;
        }
        attempts.append(std::move(*attempt));
    }
    return attempts;
}

Loaded loadReporting(const QString &path, qint64 maxBytes)
{
    Loaded loaded;
    // Opened without blocking and read only when it is a regular file: a FIFO or a device of that
    // name would stall the caller (the GUI at start) until someone wrote to it.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return loaded;
        loaded.damaged = true;
        loaded.error = QString::fromLocal8Bit(std::strerror(errno));
        return loaded;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        loaded.damaged = true;
        loaded.error = QStringLiteral("not a regular file");
        return loaded;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        loaded.damaged = true;
        loaded.error = file.errorString();
        return loaded;
    }
    const auto tooLarge = [&] {
        loaded.damaged = true;
        loaded.error = QStringLiteral("larger than %1 bytes, more than any history").arg(maxBytes);
        return loaded;
    };
    // Refused before it is read: parsing takes several times a file's size in memory.
    if (info.st_size > maxBytes)
        return tooLarge();
    // One byte more than allowed is enough to tell a file that grew meanwhile.
    const QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        return tooLarge();
    if (file.error() != QFileDevice::NoError) {
        loaded.damaged = true;
        loaded.error = file.errorString();
        return loaded;
    }
    auto attempts = decodeHistory(bytes, &loaded.error);
    if (!attempts) {
        loaded.damaged = true;
        return loaded;
    }
    for (Attempt &attempt : *attempts)
        repairInterrupted(attempt);
    loaded.attempts = std::move(*attempts);
    return loaded;
}

QList<Attempt> load(const QString &path)
{
    return loadReporting(path).attempts;
}

bool save(const QList<Attempt> &attempts, const QString &path)
{
    const auto bytes = encodeHistory(attempts.first(std::min(attempts.size(), kHistoryLimit)));
    if (!bytes)
        return false;
    // A fresh account on Linux may have no Documents folder yet; without it every save would be
    // lost.
    PrivateFiles::makeFolder(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The history says what the user listened to and when: the user's only, also when an older
    // file of wider access is replaced. A file system without modes (a FAT disk) refuses this;
    // the history is saved all the same.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(*bytes) != bytes->size()) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}

} // namespace AttemptStore
