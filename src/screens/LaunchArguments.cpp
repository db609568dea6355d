#include "LaunchArguments.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString kListen = QStringLiteral("--listen");

// A link of a scheme (two or more letters, so a drive-less path with a colon stays a path).
bool isLink(const QString &argument)
{
    const QUrl url(argument);
    return url.isValid() && url.scheme().size() > 1 && !url.isRelative();
}
} // namespace

QStringList LaunchArguments::forHandOver(const QStringList &arguments, const QString &workingDirectory)
{
    QStringList out;
    for (const QString &argument : arguments) {
        if (argument == kListen) {
            out.append(argument);
            continue;
        }
        if (argument.isEmpty() || argument.startsWith(QLatin1String("--")))
            continue;
        if (isLink(argument)) {
            out.append(argument);
            continue;
        }
        QString path = argument;
        if (path == QLatin1String("~"))
            path = QDir::homePath();
        else if (path.startsWith(QLatin1String("~/")))
            path = QDir::homePath() + path.mid(1);
        const QString absolute = QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(path));
        out.append(QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded));
    }
    return out;
}

bool LaunchArguments::asksToListen(const QStringList &arguments)
{
    return arguments.contains(kListen);
}

QList<QUrl> LaunchArguments::urls(const QStringList &arguments)
{
    QList<QUrl> out;
    for (const QString &argument : arguments) {
        if (argument.startsWith(QLatin1String("--")))
            continue;
        const QUrl url = QUrl::fromEncoded(argument.toUtf8());
        if (url.isValid() && !url.scheme().isEmpty())
            out.append(url);
    }
    return out;
}
