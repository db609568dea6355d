#include "UrlSchemeRegistration.h"

#include "DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace UrlSchemeRegistration {

QString desktopEntry(const QString &executable)
{
    // The application's own entry: it opens murvane:// links and media files in the running
    // Murvane, and its "listen" action starts listening there. The media types make file managers
    // offer it under "Open with" for songs and videos; only the link scheme is made its default.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Murvane\n"
                          "Comment=Tells you which song is playing\n"
                          "Icon=%1\n"
                          "Exec=%2 %u\n"
                          "Terminal=false\n"
                          "Categories=AudioVideo;Audio;\n"
                          "MimeType=x-scheme-handler/%3;%4;\n"
                          "Actions=listen;\n"
                          "\n"
                          "[Desktop Action listen]\n"
                          "Name=%5\n"
                          "Exec=%6\n")
        .arg(QLatin1String(kIconName), DesktopEntry::execLine(executable), QLatin1String(kScheme),
            mediaTypes().join(QLatin1Char(';')), QLatin1String(kListenActionName),
            DesktopEntry::execLine(executable, { QStringLiteral("--listen") }));
}

QStringList mediaTypes()
{
    // The audio and video files Murvane identifies (FFmpeg reads each), under the names the
    // shared MIME database gives them and their common aliases.
    return { QStringLiteral("audio/mpeg"), QStringLiteral("audio/flac"), QStringLiteral("audio/x-flac"),
        QStringLiteral("audio/wav"), QStringLiteral("audio/x-wav"), QStringLiteral("audio/aiff"),
        QStringLiteral("audio/x-aiff"), QStringLiteral("audio/aac"), QStringLiteral("audio/mp4"),
        QStringLiteral("audio/x-m4a"), QStringLiteral("audio/ogg"), QStringLiteral("audio/x-vorbis+ogg"),
        QStringLiteral("audio/x-opus+ogg"), QStringLiteral("video/mp4"), QStringLiteral("video/x-m4v"),
        QStringLiteral("video/quicktime"), QStringLiteral("video/x-matroska"), QStringLiteral("video/webm"),
        QStringLiteral("video/x-msvideo"), QStringLiteral("video/mpeg"), QStringLiteral("video/ogg"),
        QStringLiteral("video/3gpp") };
}

QString applicationsFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("applications"));
}

QString iconPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("icons/hicolor/scalable/apps/") + QLatin1String(kIconName) + QStringLiteral(".svg"));
}

namespace {

// Writes `bytes` to `path` unless it already holds them; `written` tells which.
bool writeIfChanged(const QString &path, const QByteArray &bytes, QString *error, bool *written = nullptr)
{
    QFile existing(path);
    const bool same = existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes;
    existing.close();
    if (written)
        *written = !same;
    if (same)
        return true;
    if (!QDir().mkpath(QFileInfo(path).path())) {
        *error = QStringLiteral("Cannot create %1").arg(QFileInfo(path).path());
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Runs one of the desktop's tools and waits for it.
bool run(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        *error = QStringLiteral("%1 did not start: %2").arg(program, process.errorString());
        return false;
    }
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(1000);
        *error = QStringLiteral("%1 did not finish.").arg(program);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("%1 failed: %2")
                     .arg(program, QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

} // namespace

bool install(const QString &executable, const QByteArray &icon, QString *error)
{
    QString reason;
    auto fail = [error, &reason]() {
        if (error)
            *error = reason;
        return false;
    };
    if (!QDir::isAbsolutePath(executable)) {
        reason = QStringLiteral("The executable path is not absolute: %1").arg(executable);
        return fail();
    }

    const QString folder = applicationsFolder();
    bool entryWritten = false;
    if (!writeIfChanged(iconPath(), icon, &reason)
        || !writeIfChanged(QDir(folder).filePath(QLatin1String(kDesktopFileName)), desktopEntry(executable).toUtf8(),
            &reason, &entryWritten))
        return fail();
    // The entry of an earlier version would list Murvane twice and keep its media types; the
    // cache is made again without it below.
    const QString former = QDir(folder).filePath(QLatin1String(kFormerDesktopFileName));
    const bool formerFound = QFileInfo(former).isFile() || QFileInfo(former).isSymLink();
    if (formerFound && !QFile::remove(former)) {
        reason = QStringLiteral("Cannot remove %1").arg(former);
        return fail();
    }
    if (!run(QStringLiteral("xdg-mime"),
            { QStringLiteral("default"), QLatin1String(kDesktopFileName),
                QStringLiteral("x-scheme-handler/") + QLatin1String(kScheme) },
            &reason))
        return fail();
    // File managers find the applications that open a media type through this folder's cache; it
    // is made again only when the entry changed or the cache is missing, not at every start.
    const bool cacheCurrent
        = !entryWritten && !formerFound && QFileInfo::exists(QDir(folder).filePath(QStringLiteral("mimeinfo.cache")));
    if (!cacheCurrent && !run(QStringLiteral("update-desktop-database"), { QStringLiteral("-q"), folder }, &reason))
        return fail();
    return true;
}

} // namespace UrlSchemeRegistration
