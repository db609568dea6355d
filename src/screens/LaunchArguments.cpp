/*
 * Turns the raw bytes of a command line into requests that another process can carry out. read()
 * walks the arguments once and settles on running, help, version or refusal, keeping "--listen"
 * and the operands for a run. forHandOver() makes such a list independent of this process's
 * folder, and asksToListen() and urls() take the resulting texts apart. Paths stay bytes until
 * fileUrl(), so that names that are not UTF-8 survive.
 */
#include "LaunchArguments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <climits>
#include <string_view>
#include <unistd.h>

namespace {
const QString kListen = QStringLiteral("--listen");

// A link of a scheme (two or more letters, so a drive-less path with a colon stays a path).
bool isLink(const QString &argument)
{
    const QUrl url(argument);
    return url.isValid() && url.scheme().size() > 1 && !url.isRelative();
}

// Decoding replaces a bad byte with U+FFFD, so only valid text survives the round trip: a lone
// byte E9 comes back as EF BF BD and the comparison fails.
bool isUtf8(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// The options Qt's application objects take out of the command line themselves (written with one
// dash or two), and whether the next argument is their value.
struct QtOption {
    std::string_view name;
    bool takesValue;
};
// A wrong takesValue breaks the parsing: with false the value would be read as a file, with true
// the next real argument would be swallowed.
constexpr std::array kQtOptions {
    QtOption { "platform", true }, QtOption { "platformpluginpath", true }, QtOption { "platformtheme", true },
    QtOption { "plugin", true }, QtOption { "qwindowgeometry", true }, QtOption { "geometry", true },
    QtOption { "qwindowicon", true }, QtOption { "icon", true }, QtOption { "qwindowtitle", true },
    QtOption { "title", true }, QtOption { "session", true }, QtOption { "display", true },
    QtOption { "name", true }, QtOption { "visual", true }, QtOption { "style", true },
    QtOption { "stylesheet", true }, QtOption { "qmljsdebugger", true }, QtOption { "reverse", false },
    QtOption { "testability", false }, QtOption { "widgetcount", false }, QtOption { "nograb", false },
    QtOption { "dograb", false },
};

// Strips the dashes and any "=value", then compares the whole name, so "--platform=offscreen"
// finds "platform" and not "platformtheme". The returned pointer leads into the constant table and
// stays valid.
const QtOption *qtOption(const QByteArray &argument)
{
    QByteArray name = argument.mid(argument.startsWith("--") ? 2 : 1);
    const qsizetype equals = name.indexOf('=');
    if (equals >= 0)
        name.truncate(equals);
    for (const QtOption &option : kQtOptions) {
        if (std::string_view(name.constData(), size_t(name.size())) == option.name)
            return &option;
    }
    return nullptr;
}

QByteArray homeFolder()
{
    // The variable is read as bytes, since a home folder's name need not be UTF-8 either.
    const QByteArray home = qgetenv("HOME");
    return home.isEmpty() ? QFile::encodeName(QDir::homePath()) : home;
}

// QDir::cleanPath over bytes: through Latin-1 every byte is one character and comes back as it
// was, and the rule only looks at '/' and '.', which are never part of a UTF-8 sequence.
QByteArray cleanPath(const QByteArray &path)
{
    return QDir::cleanPath(QString::fromLatin1(path)).toLatin1();
}

QString fileUrl(const QByteArray &absolute)
{
    if (isUtf8(absolute))
        return QUrl::fromLocalFile(QString::fromUtf8(absolute)).toString(QUrl::FullyEncoded);
    // Each byte is escaped by itself, with '/' left alone: the byte E9 becomes "%E9", which a
    // reader can turn back into the same byte.
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + absolute.toPercentEncoding("/")).toString(QUrl::FullyEncoded);
}
} // namespace

LaunchArguments::CommandLine LaunchArguments::read(const QList<QByteArray> &arguments)
{
    CommandLine line;
    bool onlyOperands = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray &argument = arguments[i];
        // A lone "-" counts as an operand, and after "--" so does even "-h". Empty arguments are
        // dropped.
        if (onlyOperands || !argument.startsWith('-') || argument == "-") {
            if (!argument.isEmpty())
                line.arguments.append(argument);
            continue;
        }
        if (argument == "--") {
            onlyOperands = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            // A fresh result is returned, so operands collected before "--help" do not leak into
            // it.
            return CommandLine { CommandLine::Action::help, {}, {} };
        }
        if (argument == "--version") {
            return CommandLine { CommandLine::Action::version, {}, {} };
        }
        if (argument == kListen.toLatin1()) {
            line.arguments.append(argument);
            continue;
        }
        // What follows is the web engine's own (Chromium's switches).
        if (argument == "--webEngineArgs")
            break;
        if (const QtOption *option = qtOption(argument)) {
            // "-platform offscreen" uses up two arguments, "-platform=offscreen" only one. The
            // skipped value is never examined, so it may itself begin with a dash. If the value is
            // missing at the end, the loop simply stops.
            if (option->takesValue && !argument.contains('='))
                ++i;
            continue;
        }
        return CommandLine { CommandLine::Action::refuse,
            QStringLiteral("murvane: unknown option '%1'\nTry 'murvane --help' for more information.\n")
                .arg(QString::fromUtf8(argument)),
            {} };
    }
    return line;
}

QList<QByteArray> LaunchArguments::fromArgv(int argc, const char *const *argv)
{
    QList<QByteArray> out;
    // Starts at 1 to leave out the program's name.
    for (int i = 1; i < argc; ++i)
        out.append(QByteArray(argv[i]));
    return out;
}

QString LaunchArguments::usage()
{
    return QStringLiteral(
        "Usage: murvane [--listen] [FILE | LINK]...\n"
        "Identify the song that is playing: from the microphone, from the computer's own sound, or from\n"
        "an audio or video file.\n"
        "\n"
        "Options:\n"
        "  --listen      start listening at once\n"
        "  -h, --help    show this help and exit\n"
        "  --version     show the version and exit\n"
        "  --            take every argument after it as a file or link, even one that begins with '-'\n"
        "\n"
        "FILE is an audio or video file to identify: Murvane plays it in its mini player and names\n"
        "the song; the result goes into the history, with a copy of the file when it is media.\n"
        "\n"
        "LINK is a murvane:// link:\n"
        "  murvane://listen             start listening, as --listen does\n"
        "  murvane://auth?handoff=...   end a sign-in that Murvane started in the browser\n"
        "  murvane://spotify?...        end a Spotify connection that Murvane started\n"
        "A file:// link is taken as the file it names.\n"
        "\n"
        "Murvane runs once per user: a later start hands --listen, its files and its links to the\n"
        "running window and ends. Qt's own options (such as -platform NAME) are accepted as well.\n");
}

QStringList LaunchArguments::forHandOver(const QList<QByteArray> &arguments, const QByteArray &workingDirectory)
{
    QStringList out;
    for (const QByteArray &argument : arguments) {
        if (argument == kListen.toLatin1()) {
            out.append(kListen);
            continue;
        }
        if (argument.isEmpty() || argument.startsWith("--"))
            continue;
        // QUrl parses text, so bytes that are not UTF-8 go straight to the path handling.
        if (isUtf8(argument) && isLink(QString::fromUtf8(argument))) {
            out.append(QString::fromUtf8(argument));
            continue;
        }
        QByteArray path = argument;
        if (path == "~")
            path = homeFolder();
        else if (path.startsWith("~/"))
            path = homeFolder() + path.mid(1);
        if (!path.startsWith('/'))
            path = workingDirectory + '/' + path;
        out.append(fileUrl(cleanPath(path)));
    }
    return out;
}

QStringList LaunchArguments::forHandOver(const QStringList &arguments, const QString &workingDirectory)
{
    QList<QByteArray> bytes;
    // Back to the file system's encoding, so that both overloads share the same rules.
    for (const QString &argument : arguments)
        bytes.append(QFile::encodeName(argument));
    return forHandOver(bytes, QFile::encodeName(workingDirectory));
}

QByteArray LaunchArguments::workingDirectory()
{
    QByteArray folder(PATH_MAX, '\0');
    if (!::getcwd(folder.data(), size_t(folder.size())))
        return QFile::encodeName(QDir::currentPath());
    // getcwd() fills only the front of the buffer; without the cut, the zero bytes behind the name
    // would end up inside every path joined to it.
    folder.truncate(qsizetype(qstrlen(folder.constData())));
    return folder;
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
        // Parsed as already encoded, so "%E9" keeps standing for that one byte.
        const QUrl url = QUrl::fromEncoded(argument.toUtf8());
        // Text without a scheme is left out, since a bare path would depend on the folder of the
        // process reading it.
        if (url.isValid() && !url.scheme().isEmpty())
            out.append(url);
    }
    return out;
}
