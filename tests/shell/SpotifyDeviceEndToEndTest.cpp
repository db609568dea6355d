// The in-application Spotify device in the real program, on this system's web engine (which has no
// DRM): the page is made only once the library reports Spotify connected, the SDK then reports that
// it cannot play here, and a full track started from the library plays through the web site's
// player at once instead of after the device's readiness wait. The web engine leaves no file in
// the home folder.
#include "DevSiteProcess.h"
#include "SessionStore.h"
#include "ShellTestSupport.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using namespace ShellTest;

// The requests the site received for `path`.
QJsonArray requestsTo(DevSiteProcess &site, const QString &path)
{
    QJsonArray found;
    for (const QJsonValue &entry : site.requestLog()) {
        if (entry.toObject().value(QLatin1String("path")).toString() == path)
            found.append(entry);
    }
    return found;
}

QString logOf(const ProgramHome &home)
{
    QFile file(home.documents() + QStringLiteral("/log.txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Clicks at a point of the program's window, given from its top left corner.
void clickInWindow(const QProcessEnvironment &env, int x, int y)
{
    QByteArray window;
    run(QStringLiteral("xdotool"), { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                       QStringLiteral("^Murvane") },
        env, 5000, &window);
    run(QStringLiteral("xdotool"), { QStringLiteral("mousemove"), QStringLiteral("--window"),
                                       QString::fromUtf8(window.trimmed().split('\n').first()), QString::number(x),
                                       QString::number(y), QStringLiteral("click"), QStringLiteral("1") },
        env, 5000);
}

QSize windowSize(const QProcessEnvironment &env)
{
    QByteArray window;
    run(QStringLiteral("xdotool"), { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                       QStringLiteral("^Murvane") },
        env, 5000, &window);
    QByteArray geometry;
    run(QStringLiteral("xdotool"), { QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                       QString::fromUtf8(window.trimmed().split('\n').first()) },
        env, 5000, &geometry);
    QSize size;
    for (const QByteArray &line : geometry.split('\n')) {
        if (line.startsWith("WIDTH="))
            size.setWidth(line.mid(6).toInt());
        if (line.startsWith("HEIGHT="))
            size.setHeight(line.mid(7).toInt());
    }
    return size;
}

TEST(ApplicationSpotifyDevice, KeyringWithoutDRMFullTracksPlayThroughTheSiteAtOnce)
{
    ensureApplication();
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("MURVANE_TEST_DISPLAY")) << "run inside scripts/with-services.sh";
    ProgramHome home;
    ASSERT_TRUE(home.root.isValid());
    makeFolders(home);

    DevSiteProcess site(QJsonObject {
        { QStringLiteral("users"),
            QJsonArray { QJsonObject { { QStringLiteral("id"), QStringLiteral("u1") }, { QStringLiteral("name"), QStringLiteral("Ann") },
                { QStringLiteral("spotifyConnected"), true } } } },
        { QStringLiteral("sessions"),
            QJsonArray { QJsonObject { { QStringLiteral("token"), QStringLiteral("tok-device") }, { QStringLiteral("user"), QStringLiteral("u1") } } } },
        { QStringLiteral("tracks"),
            QJsonArray { QJsonObject { { QStringLiteral("id"), QStringLiteral("trk-1") }, { QStringLiteral("title"), QStringLiteral("Blue Monday") },
                { QStringLiteral("artist"), QStringLiteral("New Order") }, { QStringLiteral("durationMs"), 448000 },
                { QStringLiteral("spotifyUri"), QStringLiteral("spotify:track:0000000000000000000001") } } } } });
    ASSERT_TRUE(site.start()) << site.errorString().toStdString();
    ASSERT_TRUE(SessionStore::setToken(QStringLiteral("tok-device")));

    QProcessEnvironment env = home.environment(site.baseUrl());
    // The stand-in's SDK asks the engine for Widevine as Spotify's does.
    env.insert(QStringLiteral("MURVANE_SPOTIFY_SDK_URL"),
        site.baseUrl().resolved(QUrl(QStringLiteral("/devsite/spotify-player.js?drm=1"))).toString());
    // The engine's sandbox cannot run as root; a user keeps it.
    if (geteuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(MURVANE_PROGRAM), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowCount(env) == 1; }, 20000)) << app.readAll().toStdString();
    EXPECT_TRUE(requestsTo(site, QStringLiteral("/devsite/spotify-player.js")).isEmpty())
        << "the device's page was made before the library reported Spotify connected";

    // The library tab: the third of four tabs of 100 px centred at the bottom of the window.
    // The window is found as soon as it is mapped; its size may come a moment later.
    QSize size;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (size = windowSize(env)).isValid() && size.height() > 100; }, 10000));
    clickInWindow(env, size.width() / 2 + 50, size.height() - 40);
    const bool refused = QTest::qWaitFor(
        [&] { return logOf(home).contains(QLatin1String("web player: Spotify cannot play in this web engine")); }, 30000);
    if (!refused)
        screenshot(env, 0, QStringLiteral("app-spotify-device-not-started"));
    ASSERT_TRUE(refused) << logOf(home).toStdString();
    EXPECT_TRUE(logOf(home).contains(
        QLatin1String("web player: initialization_error: Failed to initialize player: NotSupportedError")));

    // The first library row's play button, on its artwork.
    clickInWindow(env, 101, 210);
    const bool started = QTest::qWaitFor(
        [&] { return !requestsTo(site, QStringLiteral("/api/tracks/trk-1/play")).isEmpty(); }, 20000);
    if (!started)
        screenshot(env, 0, QStringLiteral("app-spotify-full-track-not-started"));
    ASSERT_TRUE(started) << "no full-track start reached the site";
    // No device to name: the site's player takes the track.
    EXPECT_EQ(requestsTo(site, QStringLiteral("/api/tracks/trk-1/play")).first().toObject().value(QLatin1String("body")).toString(),
        QStringLiteral("{}"));
    // The player follows the site's player from then on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return requestsTo(site, QStringLiteral("/api/player")).size() >= 2; }, 10000));
    screenshot(env, 0, QStringLiteral("app-spotify-full-track-through-the-site"));

    ASSERT_TRUE(signalProgram(app, SIGTERM)) << "the program is not running";
    ASSERT_TRUE(app.waitForFinished(20000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << app.readAll().toStdString();

    // The engine's page was off the record: nothing of it in the home folder.
    QStringList engineFiles;
    QDirIterator files(home.home(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.contains(QLatin1String("WebEngine"), Qt::CaseInsensitive) || path.contains(QLatin1String("Cookies")))
            engineFiles.append(path);
    }
    EXPECT_EQ(engineFiles, QStringList());
    SessionStore::setToken(std::nullopt);
}

} // namespace
