// The listen tab of the real program as a user goes through a listen, on an X server of the test's
// own with the stand-in site and the test sound server: asked to listen, it hears a catalogued
// song played into the microphone's feed and shows it as a suggestion with its playlist state;
// the listen button stops it and the row of the match appears; its recording plays again and the
// Apple Music mark opens the store's search. Each state is photographed into build/screenshots/.
#include "AttemptStore.h"
#include "PictureColours.h"
#include "ProgramWindowTest.h"
#include "TestAudio.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace ShellTest;
using PictureColours::meanGray;
using PictureColours::redButtonMiddle;

const QString kTitle = QStringLiteral("Harbour Lights");
const QString kArtist = QStringLiteral("Mira Kent");

// Places in the 1280 × 800 window once the run has ended with one match: the row's recording
// button and its card's Apple Music mark (the content column is 620 points wide, centred).
const QPoint kPlayRecording(422, 515);
const QPoint kAppleMusicMark(894, 396);

QJsonObject seed()
{
    const auto object = [](std::initializer_list<std::pair<QString, QJsonValue>> items) {
        QJsonObject o;
        for (const auto &[key, value] : items)
            o.insert(key, value);
        return o;
    };
    return object({
        { QStringLiteral("users"),
            QJsonArray { object({ { QStringLiteral("id"), QStringLiteral("ada") }, { QStringLiteral("name"), QStringLiteral("Ada Lovelace") },
                { QStringLiteral("spotifyConnected"), true }, { QStringLiteral("spotifyPlaylistId"), QStringLiteral("sp-warmup") } }) } },
        { QStringLiteral("sessions"), QJsonArray { object({ { QStringLiteral("token"), QStringLiteral("tok-listen") }, { QStringLiteral("user"), QStringLiteral("ada") } }) } },
        { QStringLiteral("playlists"),
            QJsonArray { object({ { QStringLiteral("id"), QStringLiteral("warmup") }, { QStringLiteral("name"), QStringLiteral("Warm up") },
                { QStringLiteral("spotifyId"), QStringLiteral("sp-warmup") } }) } },
        { QStringLiteral("tracks"),
            QJsonArray { object({ { QStringLiteral("id"), QStringLiteral("trk-1") }, { QStringLiteral("title"), kTitle },
                { QStringLiteral("artist"), kArtist }, { QStringLiteral("source"), QStringLiteral("SPOTIFY") },
                { QStringLiteral("status"), QStringLiteral("OWNED") }, { QStringLiteral("createdAt"), QStringLiteral("2024-03-01T10:00:00.000Z") },
                { QStringLiteral("playlists"), QJsonArray { QStringLiteral("warmup") } } }) } },
        { QStringLiteral("detections"), QJsonArray {} },
    });
}

class ListenWindow : public ProgramWindowTest {
protected:
    void SetUp() override
    {
        ProgramWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_site.reseed(seed()));
        signIn(QStringLiteral("tok-listen"));
        if (HasFatalFailure())
            return;
        // Links the program opens are written down by a desktop opener of the test's own.
        const QString bin = m_home.root.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        QFile opener(bin + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(opened()).toUtf8());
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + m_env.value(QStringLiteral("PATH")));
    }

    QString opened() const { return m_home.root.filePath(QStringLiteral("opened.txt")); }
    QString openedLinks() const
    {
        QFile file(opened());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool logSays(const QByteArray &text) const
    {
        QFile file(m_home.documents() + QStringLiteral("/log.txt"));
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
    }
};

} // namespace

TEST_F(ListenWindow, KeyringListenSeeTheSuggestionStopReplayTheRecordingAndOpenTheStore)
{
    // The song in the user's catalogue, tagged as a file of theirs would be.
    const QString wav = m_home.root.filePath(QStringLiteral("song.wav"));
    const QString song = m_home.root.filePath(QStringLiteral("song.flac"));
    ASSERT_TRUE(makeTaggedSong(wav, song, 11, 60.0, kTitle, kArtist));
    QByteArray added;
    ASSERT_EQ(run(QStringLiteral(MURVANE_CATALOGUE_TOOL), { QStringLiteral("add"), song }, m_env, 60000, &added), 0)
        << added.toStdString();

    ASSERT_NE(startProgram({}, QSize(1280, 800)), 0u);
    ASSERT_EQ(m_frame.size(), QSize(1280, 800));
    const QImage idle = shoot(QStringLiteral("window-listen-idle"));

    // Asked to listen, as the desktop entry's action asks, with the song playing into the
    // microphone's feed.
    ASSERT_EQ(run(QStringLiteral(MURVANE_PROGRAM), { QStringLiteral("--listen") }, m_env, 10000), 0);
    TestAudio::Player player(wav.toStdString(), "micfeed");
    ASSERT_TRUE(player.started());
    ASSERT_TRUE(QTest::qWaitFor([&] { return logSays("candidates at") && logSays(kTitle.toUtf8()); }, 40000))
        << "the song was never heard:\n" << m_app.readAll().toStdString();
    // The playlist state of the suggestion comes from the site.
    QTest::qWait(1500);
    const QImage suggestions = shoot(QStringLiteral("window-listen-suggestion-dark"));
    EXPECT_LT(meanGray(suggestions), meanGray(idle) - 60) << "the window darkens while listening";
    const int middle = redButtonMiddle(suggestions);
    ASSERT_GT(middle, 0) << "the red listen button is on screen";

    // The button stops the run, which ends with the song it heard.
    click(QPoint(640, middle));
    const QString history = m_home.documents() + QStringLiteral("/history.json");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const Attempt &attempt : AttemptStore::load(history))
                if (attempt.result.match() && attempt.result.match()->title == kTitle)
                    return true;
            return false;
        },
        15000))
        << "no matched attempt in the history file";
    player.stop();
    const QImage matched = shoot(QStringLiteral("window-listen-matched"));
    EXPECT_EQ(redButtonMiddle(matched), -1) << "the button is back to Listen";
    EXPECT_FALSE(playsSound());

    // The recording plays again, through the sound server.
    click(kPlayRecording);
    EXPECT_TRUE(QTest::qWaitFor([&] { return playsSound(); }, 15000)) << "the recording does not play";
    shoot(QStringLiteral("window-listen-replay"));

    // The Apple Music mark opens the store's search for the song.
    click(kAppleMusicMark);
    EXPECT_TRUE(QTest::qWaitFor([&] { return openedLinks().contains(QStringLiteral("https://music.apple.com/search?term=")); }, 10000))
        << "opened: " << openedLinks().toStdString();

    const QString output = QString::fromUtf8(m_app.readAll());
    for (const char *fault : { "Binding loop", "TypeError", "ReferenceError", "Unable to assign", "No decoder available" })
        EXPECT_FALSE(output.contains(QLatin1String(fault))) << "the program reported a fault:\n" << output.toStdString();
}
