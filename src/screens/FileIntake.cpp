#include "FileIntake.h"

#include "MediaDecoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {
const QString kEllipsis = QStringLiteral("\u2026");
}

FileIntake::Copy FileIntake::uniqueTemporaryCopy(const QString &source, const QString &temporaryRoot)
{
    const QString root = temporaryRoot.isEmpty() ? QDir::tempPath() : temporaryRoot;
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString folder = QDir(root).filePath(name);
    // The temporary folder is shared by every user of the machine: the copy's folder and the copy
    // are the user's only, whatever the mode of the file they came from.
    if (!QDir().mkpath(root) || !QDir(root).mkdir(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return { {}, QStringLiteral("The folder %1 could not be created.").arg(folder) };
    const QString destination = QDir(folder).filePath(QFileInfo(source).fileName());
    QFile file(source);
    if (!QFileInfo(source).isFile()) {
        QDir().rmdir(folder);
        return { {}, QFileInfo::exists(source) ? QStringLiteral("It is not a file.")
                                               : QStringLiteral("The file does not exist.") };
    }
    if (!file.copy(destination) || !QFile::setPermissions(destination, QFile::ReadOwner | QFile::WriteOwner)) {
        const QString reason = file.errorString();
        QFile::remove(destination);
        QDir().rmdir(folder);
        return { {}, reason };
    }
    return { destination, {} };
}

FileIntake::Copy FileIntake::mediaCopy(const QString &source, const QString &temporaryRoot)
{
    Copy copy = uniqueTemporaryCopy(source, temporaryRoot);
    if (!copy.ok())
        return copy;
    try {
        // Opening finds the first audio track: what the player and the engine both need.
        (void)MediaDecoder::open(QFile::encodeName(copy.path).toStdString());
        return copy;
    } catch (const std::exception &error) {
        QFile::remove(copy.path);
        QDir().rmdir(QFileInfo(copy.path).path());
        return { {}, QString::fromUtf8(error.what()) };
    }
}

QString FileIntake::dialogFolder(const QString &preferred, const QString &home)
{
    return !preferred.isEmpty() && QFileInfo(preferred).isDir() ? preferred : home;
}

QString FileIntake::readingStatus(const QString &name)
{
    return QStringLiteral("Reading ") + name + kEllipsis;
}

QString FileIntake::readFailure(const QString &name, const QString &reason)
{
    return QStringLiteral("Could not read ") + name + QStringLiteral(": ") + reason;
}

QString FileIntake::pickedVideoStatus()
{
    return QStringLiteral("Loading the video from your library") + kEllipsis;
}

QString FileIntake::videoFailure(const QString &reason)
{
    return QStringLiteral("Could not load the video: ") + reason;
}

QString FileIntake::addingFiles(qsizetype count)
{
    return QStringLiteral("Adding %1 %2").arg(count).arg(count == 1 ? QStringLiteral("file") : QStringLiteral("files"))
        + kEllipsis;
}

QString FileIntake::noMusicFolder()
{
    return QStringLiteral("Choose your music folder in the Files tab first, then drop the files again.");
}

QString FileIntake::addFailure(const QString &message)
{
    return QStringLiteral("Could not add the files. ") + message;
}
