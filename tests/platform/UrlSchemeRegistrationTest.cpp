#include "DesktopLinks.h"
#include "PlatformTestSupport.h"
#include "UrlSchemeRegistration.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QByteArray kIcon = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>";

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
    qputenv("XDG_DATA_HOME", data);
    qputenv("XDG_CONFIG_HOME", config);

    QString error;
    const bool installed = UrlSchemeRegistration::install(QStringLiteral("/opt/murvane test/murvane"), kIcon, &error);
    // Installing again with the same executable is harmless.
    const bool again = UrlSchemeRegistration::install(QStringLiteral("/opt/murvane test/murvane"), kIcon, &error);
    const bool defaultHandler = DesktopLinks::canOpen(QStringLiteral("murvane"));

    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("x-scheme-handler/murvane")});
    const bool finished = query.waitForFinished(20000);
    const QString handler = QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();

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
    EXPECT_EQ(execLine(QString::fromUtf8(file.readAll())), QStringLiteral("\"/opt/murvane test/murvane\" %u"));

    // The icon the entry names is in the user's icon theme folder, and a file manager asking which
    // applications open a song or a video finds the entry in the folder's media-type cache.
    QFile icon(QDir(QString::fromUtf8(data)).filePath(QStringLiteral("icons/hicolor/scalable/apps/murvane.svg")));
    ASSERT_TRUE(icon.open(QIODevice::ReadOnly));
    EXPECT_EQ(icon.readAll(), kIcon);
    QFile cache(QDir(QString::fromUtf8(data)).filePath(QStringLiteral("applications/mimeinfo.cache")));
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(cache.readAll());
    for (const char *type : { "audio/mpeg", "audio/flac", "audio/ogg", "video/mp4", "video/x-matroska" }) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(lines.contains(QLatin1String(type) + QLatin1Char('=') + QLatin1String(UrlSchemeRegistration::kDesktopFileName)));
    }
}

TEST(UrlSchemeRegistration, RefusesARelativeExecutable)
{
    QString error;
    EXPECT_FALSE(UrlSchemeRegistration::install(QStringLiteral("murvane"), kIcon, &error));
    EXPECT_FALSE(error.isEmpty());
}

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
    ASSERT_GE(action, 0);
    const QString section = text.mid(action);
    EXPECT_TRUE(section.contains(QLatin1String("\nName=Identify what's playing\n")));
    EXPECT_TRUE(section.contains(QLatin1String("\nExec=\"/home/a b/murvane\" --listen\n")));
}

} // namespace
