/*
 * Checks the text of the desktop entry, its installation as handler of murvane links, and the
 * refusal of malformed input. The installing tests point the XDG data and configuration folders of
 * this process at a temporary folder, which the desktop tools they start inherit. They then
 * compare what those tools and the written files say with what was installed. Results are
 * collected first and the old variables put back before the assertions on them, since a failed
 * ASSERT leaves the test at once.
 */
#include "DesktopLinks.h"
#include "PlatformTestSupport.h"
#include "UrlSchemeRegistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A tiny but valid SVG; the install test compares the installed icon with these bytes.
const QByteArray kIcon = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>";

// Returns the value of the first Exec line, which in an entry with several sections is the main
// one as long as that section comes first. Without such a line the result is empty, and the
// comparisons with a real command fail.
QString execLine(const QString &entry)
{
    for (const QString &line : entry.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Exec=")))
            return line.mid(5);
    }
    return {};
}

TEST(UrlSchemeRegistration, TheEntryHandlesTheSchemeAndQuotesTheExecutableAsDesktopEntriesRequire)
{
    // A path with special characters is wrapped in quotes. Inside them a quote or dollar sign gets
    // a backslash, and that backslash is doubled because the entry's string values have an escape
    // level of their own: /x/"$y becomes /x/\\"\\$y. A percent sign is doubled since a single one
    // starts a field code such as %u, the place where the opened link goes.
    const struct {
        const char *name;
        QString executable;
        QString exec;
    } cases[] = {
        {"plain path", QStringLiteral("/usr/bin/murvane"), QStringLiteral("/usr/bin/murvane %u")},
        {"blank in the path", QStringLiteral("/home/a b/murvane"), QStringLiteral("\"/home/a b/murvane\" %u")},
        {"quote and dollar", QStringLiteral("/x/\"$y/murvane"), QStringLiteral("\"/x/\\\\\"\\\\$y/murvane\" %u")},
        {"percent sign", QStringLiteral("/x/100%/murvane"), QStringLiteral("\"/x/100%%/murvane\" %u")},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        const QString text = UrlSchemeRegistration::desktopEntry(entry.executable);
        EXPECT_TRUE(text.startsWith(QLatin1String("[Desktop Entry]\n")));
        EXPECT_EQ(execLine(text), entry.exec);
        // The leading line break in these patterns ties each key to the start of a line, so a
        // longer key ending in the same letters does not match.
        EXPECT_TRUE(text.contains(QLatin1String("\nMimeType=x-scheme-handler/murvane;")));
        EXPECT_TRUE(text.contains(QLatin1String("\nIcon=murvane\n")));
        EXPECT_TRUE(text.contains(QLatin1String("\nType=Application\n")));
    }
}

// Installs into a private data and configuration folder and asks the desktop's own tool which
// application now opens murvane:// links.
TEST(UrlSchemeRegistration, InstallMakesTheEntryTheSchemesDefaultHandler)
{
    PlatformTestSupport::ensureApplication();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray data = folder.filePath(QStringLiteral("data")).toUtf8();
    const QByteArray config = folder.filePath(QStringLiteral("config")).toUtf8();
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // Set before the first install and kept until the last query, because the installer, canOpen()
    // and xdg-mime must all see the same folders. The real user's associations stay out of the
    // test.
    qputenv("XDG_DATA_HOME", data);
    qputenv("XDG_CONFIG_HOME", config);

    QString error;
    const bool installed = UrlSchemeRegistration::install(QStringLiteral("/opt/murvane test/murvane"), kIcon, &error);
    // Installing again with the same executable is harmless.
    const bool again = UrlSchemeRegistration::install(QStringLiteral("/opt/murvane test/murvane"), kIcon, &error);
    // Asked while the private folders are still in force; after the variables are restored the
    // answer would concern the real desktop.
    const bool defaultHandler = DesktopLinks::canOpen(QStringLiteral("murvane"));

    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("x-scheme-handler/murvane")});
    const bool finished = query.waitForFinished(20000);
    // xdg-mime ends its answer with a line break, which would spoil the exact comparison below.
    const QString handler = QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();

    // Restored ahead of the assertions below: an ASSERT that fails returns from the test, and
    // later tests would inherit paths to a deleted folder.
    qputenv("XDG_DATA_HOME", oldData);
    qputenv("XDG_CONFIG_HOME", oldConfig);

    ASSERT_TRUE(installed) << error.toStdString();
    EXPECT_TRUE(again) << error.toStdString();
    ASSERT_TRUE(finished);
    EXPECT_EQ(handler, QLatin1String(UrlSchemeRegistration::kDesktopFileName));
    EXPECT_TRUE(defaultHandler);

    QFile file(QDir(QString::fromUtf8(data)).filePath(QStringLiteral("applications/")
                                                      + QLatin1String(UrlSchemeRegistration::kDesktopFileName)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The blank in "murvane test" forces the quotes, so this also shows that install() writes the
    // path in its quoted form.
    EXPECT_EQ(execLine(QString::fromUtf8(file.readAll())), QStringLiteral("\"/opt/murvane test/murvane\" %u"));

    // The icon the entry names is in the user's icon theme folder, and a file manager asking which
    // applications open a song or a video finds the entry in the folder's media-type cache.
    QFile icon(QDir(QString::fromUtf8(data)).filePath(QStringLiteral("icons/hicolor/scalable/apps/murvane.svg")));
    ASSERT_TRUE(icon.open(QIODevice::ReadOnly));
    EXPECT_EQ(icon.readAll(), kIcon);
    QFile cache(QDir(QString::fromUtf8(data)).filePath(QStringLiteral("applications/mimeinfo.cache")));
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(cache.readAll());
    // A cache line has the form type=entry; with further entries after it. The text searched for,
    // such as audio/mpeg=murvane.desktop, therefore also requires the entry to be the first one
    // listed for its type.
    for (const char *type : { "audio/mpeg", "audio/flac", "audio/ogg", "video/mp4", "video/x-matroska" }) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(lines.contains(QLatin1String(type) + QLatin1Char('=') + QLatin1String(UrlSchemeRegistration::kDesktopFileName)));
    }
}

// An earlier version installed its entry as murvane-url-handler.desktop and made it the scheme's
// handler. After this version's install the desktop finds one Murvane: the entry named after the
// window (murvane.desktop), the scheme's default handler, and the only one the media-type cache
// lists.
TEST(UrlSchemeRegistration, InstallReplacesTheEntryOfAnEarlierVersion)
{
    PlatformTestSupport::ensureApplication();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString data = folder.filePath(QStringLiteral("data"));
    const QString config = folder.filePath(QStringLiteral("config"));
    const QString applications = data + QStringLiteral("/applications");
    // QFile creates files but not folders, so the folder must exist before the former entry can be
    // written into it.
    ASSERT_TRUE(QDir().mkpath(applications));
    ASSERT_TRUE(QDir().mkpath(config));
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_DATA_HOME", data.toUtf8());
    qputenv("XDG_CONFIG_HOME", config.toUtf8());

    // The earlier install, as it left things: its entry, the scheme's default, the cache.
    const QString former = applications + QStringLiteral("/murvane-url-handler.desktop");
    {
        // The inner block closes the file at its end, so the whole entry is on disk before the
        // tools below read it.
        QFile entry(former);
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(UrlSchemeRegistration::desktopEntry(QStringLiteral("/opt/old/murvane")).toUtf8());
    }
    // Runs a tool and returns its trimmed output, or <failed> when it times out or exits with an
    // error. That marker matches no desktop file name, so a broken tool cannot look like a right
    // answer.
    const auto run = [](const QString &program, const QStringList &arguments) {
        QProcess process;
        process.start(program, arguments);
        const bool finished = process.waitForFinished(20000);
        return finished && process.exitCode() == 0 ? QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed()
                                                   : QStringLiteral("<failed>");
    };
    run(QStringLiteral("xdg-mime"), { QStringLiteral("default"), QStringLiteral("murvane-url-handler.desktop"),
                                        QStringLiteral("x-scheme-handler/murvane") });
    run(QStringLiteral("update-desktop-database"), { QStringLiteral("-q"), applications });
    // The results of the two setup commands are dropped; this query is what shows whether they
    // worked. Without it the test could pass on a desktop where there was never an older handler
    // to replace.
    const QString before = run(QStringLiteral("xdg-mime"),
        { QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/murvane") });

    QString error;
    const bool installed = UrlSchemeRegistration::install(QStringLiteral("/opt/murvane/murvane"), kIcon, &error);
    const QString handler = run(QStringLiteral("xdg-mime"),
        { QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/murvane") });
    const bool canOpen = DesktopLinks::canOpen(QStringLiteral("murvane"));

    // As in the test above, the variables go back before the first assertion that could leave the
    // function.
    qputenv("XDG_DATA_HOME", oldData);
    qputenv("XDG_CONFIG_HOME", oldConfig);

    ASSERT_EQ(before, QStringLiteral("murvane-url-handler.desktop")) << "the earlier install was not set up";
    ASSERT_TRUE(installed) << error.toStdString();
    // The identifier and the file name are separate constants that must agree; changing one alone
    // fails here.
    EXPECT_EQ(QString::fromLatin1(UrlSchemeRegistration::kDesktopId) + QStringLiteral(".desktop"),
        QLatin1String(UrlSchemeRegistration::kDesktopFileName));
    // Spelled out rather than taken from the constant, so that renaming the constant's value does
    // not silently pass.
    EXPECT_EQ(handler, QStringLiteral("murvane.desktop"));
    EXPECT_TRUE(canOpen);
    EXPECT_FALSE(QFileInfo::exists(former));
    EXPECT_TRUE(QFileInfo::exists(applications + QStringLiteral("/murvane.desktop")));
    QFile cache(applications + QStringLiteral("/mimeinfo.cache"));
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(cache.readAll());
    EXPECT_TRUE(lines.contains(QStringLiteral("audio/mpeg=murvane.desktop"))) << lines.toStdString();
    // Searches the whole cache, so a leftover mention of the former entry under any media type
    // fails, even behind the new one.
    EXPECT_FALSE(lines.contains(QStringLiteral("murvane-url-handler"))) << lines.toStdString();
}

// A bare name has no leading slash and so no fixed location. The refusal must also fill in the
// error text, not just return false.
TEST(UrlSchemeRegistration, RefusesARelativeExecutable)
{
    QString error;
    EXPECT_FALSE(UrlSchemeRegistration::install(QStringLiteral("murvane"), kIcon, &error));
    EXPECT_FALSE(error.isEmpty());
}

// A URL scheme starts with a letter and holds no blanks, which rules out the first two; the third
// is empty. For open(), a default QUrl is empty, and the last text parses as a relative path
// without a scheme.
TEST(DesktopLinks, RefusesSchemesAndLinksThatAreNotWellFormed)
{
    EXPECT_FALSE(DesktopLinks::canOpen(QStringLiteral("-x")));
    EXPECT_FALSE(DesktopLinks::canOpen(QStringLiteral("a b")));
    EXPECT_FALSE(DesktopLinks::canOpen(QString()));
    EXPECT_FALSE(DesktopLinks::open(QUrl()));
    EXPECT_FALSE(DesktopLinks::open(QUrl(QStringLiteral("no-scheme-here"))));
}

TEST(UrlSchemeRegistration, TheEntryCarriesTheListenAction)
{
    const QString text = UrlSchemeRegistration::desktopEntry(QStringLiteral("/home/a b/murvane"));
    EXPECT_TRUE(text.contains(QLatin1String("\nActions=listen;\n")));
    const qsizetype action = text.indexOf(QLatin1String("\n[Desktop Action listen]\n"));
    // indexOf() gives -1 when the section is missing, and mid(-1) would return the whole entry, so
    // the checks below could match lines outside the action.
    ASSERT_GE(action, 0);
    const QString section = text.mid(action);
    EXPECT_TRUE(section.contains(QLatin1String("\nName=Identify what's playing\n")));
    // The action has its own command: the same quoted path, but with --listen in place of the %u
    // that the main Exec line carries.
    EXPECT_TRUE(section.contains(QLatin1String("\nExec=\"/home/a b/murvane\" --listen\n")));
}

} // namespace
