/*
 * Keeps the login setting in one autostart file: the setting is on when the file exists and no
 * line in it switches it off. setEnabled() writes or deletes that file and isEnabled() reads it
 * afresh, so no state is kept between calls and edits made by other programs count.
 */
#include "LoginItem.h"

#include "DesktopEntry.h"
#include "UrlSchemeRegistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace LoginItem {

QString entryPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart/murvane.desktop"));
}

bool isEnabled()
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        // Either line switches the entry off wherever it stands in the file; a file with neither
        // counts as on.
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

bool setEnabled(bool enabled, const QString &executable, const QStringList &arguments, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const QString path = entryPath();
    // Switching off ignores the executable and the arguments, and an entry that is already gone
    // counts as success.
    if (!enabled) {
        if (QFile::exists(path) && !QFile::remove(path))
            return fail(QStringLiteral("Cannot remove %1").arg(path));
        return true;
    }
    if (!QDir::isAbsolutePath(executable))
        return fail(QStringLiteral("The executable path is not absolute: %1").arg(executable));
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(QStringLiteral("Cannot create the folder of %1").arg(path));

    // One arg() call fills both places in a single pass, so a "%1" inside the command is not
    // replaced again.
    const QByteArray entry = QStringLiteral("[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Name=Murvane\n"
                                            "Comment=Keeps the Murvane companion running\n"
                                            "Icon=%1\n"
                                            "Exec=%2\n"
                                            "Terminal=false\n"
                                            "X-GNOME-Autostart-enabled=true\n")
                                 .arg(QLatin1String(UrlSchemeRegistration::kIconName),
                                     DesktopEntry::execLine(executable, arguments))
                                 .toUtf8();
    // QSaveFile writes to a temporary file and renames it on commit(), so a failed write leaves
    // the previous entry whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size() || !file.commit())
        return fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    return true;
}

} // namespace LoginItem
