// The whole application as a user runs it: `murvane` started under the X server with the sound
// server and the stand-in site, asked to listen by a second start, hearing a catalogued song played
// into the microphone's feed, and keeping the song in its history file and on the site.
#include "Attempt.h"
#include "AttemptStore.h"
#include "DevSiteProcess.h"
#include "SessionStore.h"
#include "SyntheticMusic.h"
#include "ShellTestSupport.h"
#include "TestAudio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <signal.h>

#include <gtest/gtest.h>

namespace {

using namespace ShellTest;

const QString kTitle = QStringLiteral("Harbour Lights");

std::optional<Attempt> matchedAttempt(const QString &historyPath)
{
    for (const Attempt &attempt : AttemptStore::load(historyPath)) {
        if (attempt.result.match() && attempt.result.match()->title == kTitle)
            return attempt;
    }
    return std::nullopt;
}

TEST(Application, KeyringListensWhenAskedAndKeepsTheSongInTheHistoryAndOnTheSite)
{
    ensureApplication();
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("MURVANE_TEST_DISPLAY")) << "run inside scripts/with-services.sh";
    ProgramHome home;
    ASSERT_TRUE(home.root.isValid());
    makeFolders(home);
    QDir().mkpath(home.root.filePath(QStringLiteral("songs")));

    // The stand-in site with one user, signed in on this machine.
    DevSiteProcess site(QJsonObject {
        { QStringLiteral("users"),
            QJsonArray { QJsonObject { { QStringLiteral("id"), QStringLiteral("u1") }, { QStringLiteral("name"), QStringLiteral("Ann") } } } },
        { QStringLiteral("sessions"),
            QJsonArray { QJsonObject { { QStringLiteral("token"), QStringLiteral("tok-e2e") }, { QStringLiteral("user"), QStringLiteral("u1") } } } } });
    ASSERT_TRUE(site.start()) << site.errorString().toStdString();
    ASSERT_TRUE(SessionStore::setToken(QStringLiteral("tok-e2e")));

    // A song in the user's catalogue, read by the catalogue tool as a user would.
    const QString song = home.root.filePath(QStringLiteral("songs/") + kTitle + QStringLiteral(".wav"));
    SyntheticMusic::writeWav(song.toStdString(), SyntheticMusic::make(11, 45.0));
    const QProcessEnvironment env = home.environment(site.baseUrl());
    QByteArray added;
    ASSERT_EQ(run(QStringLiteral(MURVANE_CATALOGUE_TOOL), { QStringLiteral("add"), song }, env, 60000, &added), 0)
        << added.toStdString();

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(MURVANE_PROGRAM), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowCount(env) == 1; }, 20000))
        << app.readAll().toStdString();

    // The desktop entry's "listen" action: a second start hands the request over and ends.
    ASSERT_EQ(run(QStringLiteral(MURVANE_PROGRAM), { QStringLiteral("--listen") }, env, 10000), 0);
    TestAudio::Player player(song.toStdString(), "micfeed");
    ASSERT_TRUE(player.started());

    // The program's log names the candidates it has heard.
    const QString history = home.documents() + QStringLiteral("/history.json");
    const bool heard = QTest::qWaitFor(
        [&] {
            QFile file(home.documents() + QStringLiteral("/log.txt"));
            if (!file.open(QIODevice::ReadOnly))
                return false;
            const QByteArray log = file.readAll();
            return log.contains("candidates at") && log.contains(kTitle.toUtf8());
        },
        40000);
    if (!heard) {
        QFile log(home.documents() + QStringLiteral("/log.txt"));
        log.open(QIODevice::ReadOnly);
        screenshot(env, 0, QStringLiteral("app-not-heard"));
        FAIL() << "the song was never heard; program output:\n"
               << app.readAll().toStdString() << "\nlog:\n" << log.readAll().toStdString();
    }

    // What the window shows while it listens.
    screenshot(env, 0, QStringLiteral("app-listening-dark"));

    // A plain second start raises the one window and ends.
    ASSERT_EQ(run(QStringLiteral(MURVANE_PROGRAM), {}, env, 10000), 0);
    EXPECT_EQ(windowCount(env), 1);

    // Quitting ends the run with its best candidate, saves and uploads it.
    ASSERT_TRUE(signalProgram(app, SIGTERM)) << "the program is not running";
    ASSERT_TRUE(app.waitForFinished(20000));
    player.stop();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << app.readAll().toStdString();

    const std::optional<Attempt> attempt = matchedAttempt(history);
    ASSERT_TRUE(attempt) << "no matched attempt of the song in the history file";
    const QByteArray cookie = QByteArrayLiteral("Cookie: mrv_session=tok-e2e");
    const bool uploaded = QTest::qWaitFor(
        [&] {
            const DevSiteProcess::Answer answer = site.request("GET", "/api/detections", {}, { cookie });
            return answer.status == 200 && answer.body.contains(kTitle.toUtf8());
        },
        10000);
    EXPECT_TRUE(uploaded) << site.request("GET", "/api/detections", {}, { cookie }).body.toStdString();
    SessionStore::setToken(std::nullopt);
}

} // namespace
