// The command line as the shell gives it: options decided before anything starts, Qt's own left
// to Qt, and file names kept as bytes on their way to the running window.
#include "FileIntake.h"
#include "LaunchArguments.h"

#include <gtest/gtest.h>

namespace {

using Action = LaunchArguments::CommandLine::Action;

QList<QByteArray> args(std::initializer_list<const char *> list)
{
    QList<QByteArray> out;
    for (const char *item : list)
        out.append(QByteArray(item));
    return out;
}

} // namespace

TEST(LaunchArgumentsCommandLine, OptionsDecideInOrderAndQtKeepsItsOwn)
{
    const struct {
        QList<QByteArray> given;
        Action action;
        QList<QByteArray> kept;
    } cases[] = {
        { args({}), Action::run, {} },
        { args({ "--help" }), Action::help, {} },
        { args({ "song.wav", "-h" }), Action::help, {} },
        { args({ "--version", "--bogus" }), Action::version, {} },
        { args({ "--bogus", "--help" }), Action::refuse, {} },
        { args({ "-x" }), Action::refuse, {} },
        { args({ "--listen", "murvane://listen", "a.wav" }), Action::run, args({ "--listen", "murvane://listen", "a.wav" }) },
        // Qt's options and their values are Qt's, with one dash or two, joined by '=' or not.
        { args({ "-platform", "offscreen", "a.wav", "--style=Fusion", "-reverse", "-qmljsdebugger=port:1" }), Action::run,
            args({ "a.wav" }) },
        // The web engine's switches follow their marker.
        { args({ "b.wav", "--webEngineArgs", "--no-sandbox", "--bogus" }), Action::run, args({ "b.wav" }) },
        // After "--" a name that begins with a dash is a file.
        { args({ "--", "--help", "-x.wav" }), Action::run, args({ "--help", "-x.wav" }) },
        { args({ "", "-" }), Action::run, args({ "-" }) },
    };
    for (const auto &row : cases) {
        const LaunchArguments::CommandLine line = LaunchArguments::read(row.given);
        EXPECT_EQ(line.action, row.action) << row.given.join(' ').toStdString();
        EXPECT_EQ(line.arguments, row.kept) << row.given.join(' ').toStdString();
    }
    const LaunchArguments::CommandLine refused = LaunchArguments::read(args({ "--bogus" }));
    EXPECT_TRUE(refused.error.startsWith(QStringLiteral("murvane: unknown option '--bogus'\n"))) << refused.error.toStdString();
    EXPECT_TRUE(refused.error.contains(QStringLiteral("murvane --help")));
}

TEST(LaunchArgumentsCommandLine, UsageNamesTheOptionsTheLinksAndWhatAFileDoes)
{
    const QString usage = LaunchArguments::usage();
    for (const char *part : { "Usage: murvane", "--listen", "--help", "--version", "murvane://listen", "murvane://auth",
             "FILE is an audio or video file to identify" })
        EXPECT_TRUE(usage.contains(QLatin1String(part))) << part;
}

// A file name that is not UTF-8 was turned into text at the start, each bad byte into U+FFFD, and
// the running window looked for a file that does not exist. Its bytes now ride in the file URL,
// across the hand-over, to the open.
TEST(LaunchArgumentsCommandLine, AFileNameThatIsNotUtf8KeepsItsBytesToTheWindow)
{
    const QStringList handed = LaunchArguments::forHandOver(
        args({ "bad\xff\xfeutf8.wav", "../x/caf\xc3\xa9 #1.wav", "file:///m/bad%FF.wav" }), QByteArray("/w/d\xe9"));
    ASSERT_EQ(handed.size(), 3);
    for (const QString &argument : handed)
        EXPECT_EQ(QString::fromLatin1(argument.toLatin1()), argument) << "not plain ASCII: " << argument.toStdString();
    const QList<QUrl> urls = LaunchArguments::urls(handed);
    ASSERT_EQ(urls.size(), 3);
    EXPECT_EQ(FileIntake::localPath(urls[0]), QByteArray("/w/d\xe9/bad\xff\xfeutf8.wav"));
    EXPECT_EQ(FileIntake::localPath(urls[1]), QByteArray("/w/x/caf\xc3\xa9 #1.wav"));
    EXPECT_EQ(urls[1], QUrl::fromLocalFile(QStringLiteral("/w/x/caf\u00e9 #1.wav")));
    EXPECT_EQ(FileIntake::localPath(urls[2]), QByteArray("/m/bad\xff.wav"));
}
