// What the real program plays itself, and files that come in while it listens, on an X server of
// the test's own with the test sound server: a file opened with the program (a second start hands
// it over, as the desktop's "Open with" does) plays in the mini player; listening to the computer's
// audio then hears another song that a second process plays into the output, and never the
// program's own file. A file that comes in while listening ends the live run first and saves it.
// The row of a new result is brought into view above the mini player in a small and a larger
// window. A file that is no media never reaches the mini player. Each state is photographed into
// build/screenshots/.
#include "AttemptStore.h"
#include "PictureColours.h"
#include "ProgramWindowTest.h"
#include "TestAudio.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using namespace ShellTest;
using PictureColours::redButtonMiddle;

// The song a second process plays into the output, and the user's own file that the program plays.
const QString kOtherTitle = QStringLiteral("Harbour Lights");
const QString kOtherArtist = QStringLiteral("Mira Kent");
const QString kOwnTitle = QStringLiteral("Paper Lanterns");
const QString kOwnArtist = QStringLiteral("Ode Vale");

// Places in the 1000 × 700 window at rest: the source menu under the listen button, and its entry
// for the computer's audio once it is open.
const QPoint kSourceMenu(416, 279);
const QPoint kComputerAudioEntry(457, 397);
// The mini player's play button while listening (the tab bar has gone, the mini player is at the
// foot of the window).
const QPoint kMiniPlayerToggleWhileListening(730, 633);

class OwnSoundWindow : public ProgramWindowTest {
protected:
    void SetUp() override
    {
        ProgramWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        m_otherWav = m_home.root.filePath(QStringLiteral("other.wav"));
        m_ownWav = m_home.root.filePath(QStringLiteral("own.wav"));
        m_otherSong = m_home.root.filePath(QStringLiteral("other.flac"));
        m_ownSong = m_home.root.filePath(QStringLiteral("Paper Lanterns.flac"));
        ASSERT_TRUE(makeTaggedSong(m_otherWav, m_otherSong, 11, 60.0, kOtherTitle, kOtherArtist));
        ASSERT_TRUE(makeTaggedSong(m_ownWav, m_ownSong, 29, 60.0, kOwnTitle, kOwnArtist));
        for (const QString &song : { m_otherSong, m_ownSong }) {
            QByteArray added;
            ASSERT_EQ(run(QStringLiteral(MURVANE_CATALOGUE_TOOL), { QStringLiteral("add"), song }, m_env, 60000, &added), 0)
                << added.toStdString();
        }
    }

    QString history() const { return m_home.documents() + QStringLiteral("/history.json"); }
    // The program's log, for failure messages.
    std::string log() const
    {
        QFile file(m_home.documents() + QStringLiteral("/log.txt"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    // Whether a live run's suggestions have included `title`, as the log tells them.
    bool candidatesInclude(const QString &title) const
    {
        for (const QString &line : QString::fromStdString(log()).split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("candidates at")) && line.contains(title))
                return true;
        return false;
    }

    // The first attempt of the history file that `test` accepts.
    std::optional<Attempt> attempt(const std::function<bool(const Attempt &)> &test) const
    {
        for (const Attempt &each : AttemptStore::load(history()))
            if (test(each))
                return each;
        return std::nullopt;
    }
    static bool matched(const Attempt &attempt, const QString &title)
    {
        return attempt.result.match() && attempt.result.match()->title == title;
    }
    static bool heard(const Attempt &attempt, const QString &title)
    {
        for (const Candidate &candidate : attempt.candidates.value_or(QList<Candidate>()))
            if (candidate.info.title == title)
                return true;
        return false;
    }

    // Hands a file to the running program as the desktop's "Open with" does: a second start.
    void open(const QString &file)
    {
        ASSERT_EQ(run(QStringLiteral(MURVANE_PROGRAM), { file }, m_env, 10000), 0);
    }
    // Opens the user's own song and waits until the program has identified it and plays it.
    void openOwnSongAndWaitForItsResult()
    {
        open(m_ownSong);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return attempt([](const Attempt &a) { return a.source == AudioSourceKind::file && matched(a, kOwnTitle); }).has_value(); },
            60000))
            << "the opened file was not identified:\n" << output();
        ASSERT_TRUE(QTest::qWaitFor([&] { return playsSound(); }, 15000)) << "the opened file does not play";
    }

    // The listen button's stop, found by its red colour on the window's middle column.
    void pressStop(const QString &shotName)
    {
        const QImage listening = shoot(shotName);
        const int middle = redButtonMiddle(listening);
        ASSERT_GT(middle, 0) << "the red listen button is on screen";
        click(QPoint(m_frame.width() / 2, middle));
    }

    void expectNoFault()
    {
        const QString printed = QString::fromStdString(output());
        for (const char *fault : { "Binding loop", "TypeError", "ReferenceError", "Unable to assign" })
            EXPECT_FALSE(printed.contains(QLatin1String(fault))) << "the program reported a fault:\n" << printed.toStdString();
    }

    QString m_otherWav;
    QString m_ownWav;
    QString m_otherSong;
    QString m_ownSong;
};

} // namespace

// The file that plays in the mini player reaches the output's monitor as loudly as any other
// program: asked to listen to the computer, the program pauses its own file and hears only the
// song the second process plays.
TEST_F(OwnSoundWindow, ListeningToTheComputerHearsTheOtherSongNotTheProgramsOwnFile)
{
    ASSERT_NE(startProgram({}, QSize(1000, 700)), 0u);
    // The source menu under the listen button, then its "computer audio" entry.
    shoot(QStringLiteral("own-sound-idle"));
    click(kSourceMenu);
    shoot(QStringLiteral("own-sound-source-menu"));
    click(kComputerAudioEntry);

    openOwnSongAndWaitForItsResult();
    if (HasFatalFailure())
        return;
    shoot(QStringLiteral("own-sound-file-plays"));

    // The other song plays quieter than the program's file, as music in the background does.
    const QString quieter = m_home.root.filePath(QStringLiteral("other-quieter.wav"));
    ASSERT_EQ(run(QStringLiteral("sox"), { m_otherWav, quieter, QStringLiteral("vol"), QStringLiteral("0.3") }, m_env, 30000), 0);
    TestAudio::Player other(quieter.toStdString(), "speakers");
    ASSERT_TRUE(other.started());
    ASSERT_EQ(run(QStringLiteral(MURVANE_PROGRAM), { QStringLiteral("--listen") }, m_env, 10000), 0);
    const auto live = [](const Attempt &a) { return a.source == AudioSourceKind::systemAudio; };
    ASSERT_TRUE(QTest::qWaitFor([&] { return candidatesInclude(kOtherTitle); }, 45000))
        << "the other song was never heard:\n" << log();
    shoot(QStringLiteral("own-sound-listening"));

    // Played again from the mini player while listening, the file pauses the analysis until it
    // is paused again, as a preview does.
    click(kMiniPlayerToggleWhileListening);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().find("listen paused for playback") != std::string::npos; }, 10000))
        << "the file played on without pausing the analysis:\n" << log();
    shoot(QStringLiteral("own-sound-listening-paused-for-the-file"));
    click(kMiniPlayerToggleWhileListening);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().find("listen resumed after playback") != std::string::npos; }, 10000))
        << "the analysis did not resume:\n" << log();

    pressStop(QStringLiteral("own-sound-listening-again"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(QTest::qWaitFor([&] { return attempt([&](const Attempt &a) { return live(a) && matched(a, kOtherTitle); }).has_value(); }, 15000))
        << "the run did not end with the song the computer played:\n" << log();
    other.stop();

    const Attempt ended = *attempt(live);
    EXPECT_FALSE(heard(ended, kOwnTitle)) << "the program's own file was taken for what the computer plays";
    shoot(QStringLiteral("own-sound-result"));
    expectNoFault();
}

// A file handed over while the microphone run hears a song: the run ends as its stop ends it (the
// song it heard is its saved result) before the file is read, so the live screen never shows the
// file's progress or result and the listening clock never stands at the file's length.
TEST_F(OwnSoundWindow, AFileOpenedWhileListeningEndsAndSavesTheLiveRunFirst)
{
    ASSERT_NE(startProgram({}, QSize(1000, 700)), 0u);
    TestAudio::Player other(m_otherWav.toStdString(), "micfeed");
    ASSERT_TRUE(other.started());
    ASSERT_EQ(run(QStringLiteral(MURVANE_PROGRAM), { QStringLiteral("--listen") }, m_env, 10000), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return candidatesInclude(kOtherTitle); }, 45000))
        << "the song was never heard:\n" << log();

    open(m_ownSong);
    const auto live = [](const Attempt &a) { return a.source == AudioSourceKind::microphone; };
    const auto file = [](const Attempt &a) { return a.source == AudioSourceKind::file; };
    ASSERT_TRUE(QTest::qWaitFor([&] { return attempt([&](const Attempt &a) { return file(a) && matched(a, kOwnTitle); }).has_value(); }, 60000))
        << "the opened file was not identified:\n" << log();
    const QImage after = shoot(QStringLiteral("own-sound-file-while-listening"));
    other.stop();

    const std::optional<Attempt> ended = attempt(live);
    ASSERT_TRUE(ended) << "the live run is not in the history file:\n" << log();
    EXPECT_TRUE(matched(*ended, kOtherTitle)) << "the live run ends with the song it heard";
    EXPECT_LT(ended->secondsListened, 55.0) << "the live run's clock took the file's length";
    EXPECT_EQ(redButtonMiddle(after), -1) << "the listen button is back to Listen";
    expectNoFault();
}

// In a small window the row of a new result starts below the mini player, where only its first
// line would show; it is brought into view, in the small window and in a larger one. Its artwork
// placeholder is 68 points of purple, of which the hue test below takes about 47 rows; with only
// the first line in view it takes none.
TEST_F(OwnSoundWindow, TheRowOfANewResultIsBroughtIntoViewAboveTheMiniPlayer)
{
    // Rows of the picture in which the artwork placeholder's saturated purple shows.
    const auto artworkRows = [](const QImage &image) {
        int rows = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = QColor::fromRgb(image.pixel(x, y));
                if (c.hsvSaturation() > 110 && c.hue() >= 250 && c.hue() <= 300 && c.value() > 120) {
                    ++rows;
                    break;
                }
            }
        }
        return rows;
    };
    ASSERT_NE(startProgram({}, QSize(720, 520)), 0u);
    openOwnSongAndWaitForItsResult();
    if (HasFatalFailure())
        return;
    const QImage small = shoot(QStringLiteral("own-sound-result-in-view-720x520"));
    EXPECT_GE(artworkRows(small), 40) << "the new result's card is not in view at 720 x 520";

    // A run stopped in the small window: the content goes back to the top, then its row comes
    // into view.
    {
        TestAudio::Player other(m_otherWav.toStdString(), "micfeed");
        ASSERT_TRUE(other.started());
        ASSERT_EQ(run(QStringLiteral(MURVANE_PROGRAM), { QStringLiteral("--listen") }, m_env, 10000), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return candidatesInclude(kOtherTitle); }, 45000))
            << "the song was never heard:\n" << log();
        pressStop(QStringLiteral("own-sound-listening-720x520"));
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return attempt([](const Attempt &a) { return a.source == AudioSourceKind::microphone && matched(a, kOtherTitle); }).has_value(); },
            15000))
            << "the run did not end with the song it heard:\n" << log();
    }
    const QImage stopped = shoot(QStringLiteral("own-sound-stopped-result-in-view-720x520"));
    EXPECT_GE(artworkRows(stopped), 40) << "the stopped run's card is not in view at 720 x 520";

    ShellTest::run(QStringLiteral("xdotool"), { QStringLiteral("windowsize"), QStringLiteral("--sync"), QString::number(m_window),
                                                  QStringLiteral("1000"), QStringLiteral("700") },
        m_env, 5000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (m_frame = ShellTest::windowGeometry(m_env, m_window)).size() == QSize(1000, 700); }, 5000));
    // The same file again is a new attempt, with a new result.
    open(m_ownSong);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            int files = 0;
            for (const Attempt &each : AttemptStore::load(history()))
                files += each.source == AudioSourceKind::file && matched(each, kOwnTitle) ? 1 : 0;
            return files == 2;
        },
        60000))
        << "the second opening was not identified:\n" << log();
    const QImage large = shoot(QStringLiteral("own-sound-result-in-view-1000x700"));
    EXPECT_GE(artworkRows(large), 40) << "the new result's card is not in view at 1000 x 700";
    expectNoFault();
}

// A text file handed over as if it were a song: the attempt fails with the reason, and nothing is
// loaded into the mini player (no dead "notes.txt — Recording 0:00" entry).
TEST_F(OwnSoundWindow, AFileThatIsNoMediaNeverReachesTheMiniPlayer)
{
    const QString notes = m_home.root.filePath(QStringLiteral("notes.txt"));
    QFile text(notes);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("Shopping: bread, milk, a new set of guitar strings.\n");
    text.close();

    ASSERT_NE(startProgram({}, QSize(720, 520)), 0u);
    open(notes);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return attempt([](const Attempt &a) { return a.displayName == QStringLiteral("notes.txt") && a.result.isFailed(); }).has_value(); },
        30000))
        << "the text file's attempt did not fail:\n" << log();
    shoot(QStringLiteral("own-sound-no-media-refused"));
    EXPECT_EQ(log().find("source player route"), std::string::npos) << "the text file was loaded into the player:\n" << log();
    EXPECT_FALSE(playsSound());
    expectNoFault();
}
