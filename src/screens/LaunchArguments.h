#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// The command line of `murvane`: "--listen" (the desktop entry's "listen" action), "--help",
// "--version", links ("murvane://listen", "murvane://auth?..."), and files to identify.
namespace LaunchArguments {

// What a start is asked to do, read from its command line before anything else is set up, so
// that "--help" works in a terminal without a display and a mistyped option opens no window.
struct CommandLine {
    enum class Action { run, help, version, refuse };
    Action action = Action::run;
    // For `refuse`: what to print on standard error.
    QString error;
    // For `run`: "--listen", the links and the file paths, as the shell gave them (bytes: a file
    // name need not be UTF-8). Qt's own options and their values are left out.
    QList<QByteArray> arguments;
};

// Reads the arguments after the program's name, in order: the first "--help"/"-h" or
// "--version" decides; an option that is neither ours nor one of Qt's (such as "-platform
// offscreen" or "--webEngineArgs ...") refuses the start; after "--" every argument is a file or
// a link.
CommandLine read(const QList<QByteArray> &arguments);

// argv[1..argc-1] as bytes.
QList<QByteArray> fromArgv(int argc, const char *const *argv);

// The text of "--help": the options, the links and what a file argument does.
QString usage();

// The arguments as a later process hands them to the running one: "--listen" kept, every other
// argument turned into a URL, a file path into an absolute file:// URL (relative paths against
// `workingDirectory`, "~/" against the home folder), so the running instance never reads a path
// relative to another process's folder. A path that is not UTF-8 keeps its bytes, percent-encoded
// in the URL. Options other than "--listen" are dropped.
QStringList forHandOver(const QList<QByteArray> &arguments, const QByteArray &workingDirectory);
QStringList forHandOver(const QStringList &arguments, const QString &workingDirectory);

// This process's working folder, as bytes.
QByteArray workingDirectory();

// Whether the arguments ask to start listening.
bool asksToListen(const QStringList &arguments);

// The links and file URLs among handed-over arguments, in order.
QList<QUrl> urls(const QStringList &arguments);

} // namespace LaunchArguments
