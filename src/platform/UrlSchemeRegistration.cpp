#include "UrlSchemeRegistration.h"

#include "DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace UrlSchemeRegistration {

QString desktopEntry(const QString &executable)
{
    // The application's own entry: it opens murvane:// links and media files in the running
    // Murvane, and its "listen" action starts listening there.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Murvane\n"
                          "Comment=Tells you which song is playing\n"
                          "Exec=%1 %u\n"
                          "Terminal=false\n"
                          "Categories=AudioVideo;Audio;\n"
                          "MimeType=x-scheme-handler/%2;\n"
                          "Actions=listen;\n"
                          "\n"
                          "[Desktop Action listen]\n"
                          "Name=Identify what's playing\n"
                          "Exec=%3\n")
        .arg(DesktopEntry::execLine(executable), QLatin1String(kScheme),
            DesktopEntry::execLine(executable, { QStringLiteral("--listen") }));
}

QString applicationsFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("applications"));
}

bool install(const QString &executable, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!QDir::isAbsolutePath(executable))
        return fail(QStringLiteral("The executable path is not absolute: %1").arg(executable));

    const QString folder = applicationsFolder();
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("Cannot create %1").arg(folder));
    const QString path = QDir(folder).filePath(QLatin1String(kDesktopFileName));
    const QByteArray wanted = desktopEntry(executable).toUtf8();

    QFile existing(path);
    const bool same = existing.open(QIODevice::ReadOnly) && existing.readAll() == wanted;
    existing.close();
    if (!same) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(wanted) != wanted.size() || !file.commit())
            return fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    }

    QProcess mime;
    mime.start(QStringLiteral("xdg-mime"),
               {QStringLiteral("default"), QLatin1String(kDesktopFileName),
                QStringLiteral("x-scheme-handler/") + QLatin1String(kScheme)});
    if (!mime.waitForStarted(10000))
        return fail(QStringLiteral("xdg-mime did not start: %1").arg(mime.errorString()));
    if (!mime.waitForFinished(30000)) {
        mime.kill();
        mime.waitForFinished(1000);
        return fail(QStringLiteral("xdg-mime did not finish."));
    }
    if (mime.exitStatus() != QProcess::NormalExit || mime.exitCode() != 0)
        return fail(QStringLiteral("xdg-mime failed: %1").arg(QString::fromLocal8Bit(mime.readAllStandardError()).trimmed()));
    return true;
}

} // namespace UrlSchemeRegistration
