#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// The command line of `murvane`: "--listen" (the desktop entry's "listen" action), links
// ("murvane://listen", "murvane://auth?..."), and files to identify.
namespace LaunchArguments {

// The arguments as a later process hands them to the running one: options that matter kept,
// every other argument turned into a URL, a file path into an absolute file:// URL (relative paths
// against `workingDirectory`, "~/" against the home folder), so the running instance never reads
// a path relative to another process's folder. Unknown options ("--foo") are dropped.
QStringList forHandOver(const QStringList &arguments, const QString &workingDirectory);

// Whether the arguments ask to start listening.
bool asksToListen(const QStringList &arguments);

// The links and file URLs among handed-over arguments, in order.
QList<QUrl> urls(const QStringList &arguments);

} // namespace LaunchArguments
