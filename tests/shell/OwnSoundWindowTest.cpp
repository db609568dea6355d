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
using PictureColours::reddish;

// The song a second process plays into the output, and the user's own file that the program plays.
const QString kOtherTitle = QStringLiteral("Harbour Lights");
const QString kOtherArtist = QStringLiteral("Mira Kent");
const QString kOwnTitle = QStringLiteral("Paper Lanterns");
const QString kOwnArtist = QStringLiteral("Ode Vale");

// Places in the 1000 × 700 window at rest: the source menu under the listen button, and its entry
// for the computer's audio once it is open.
const QPoint kSourceMenu(416, 279);
const QPoint kComputerAudioEntry(457, 397);

// The middle of the red listen button on the window's middle column, or -1.
int redButtonMiddle(const QImage &image)
{
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        if (reddish(image.pixel(image.width() / 2, y))) {
            first = first < 0 ? y : first;
            last = y;
        }
    }
    return last - first > 40 ? (first + last) / 2 : -1;
}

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
    pressStop(QStringLiteral("own-sound-listening"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(QTest::qWaitFor([&] { return attempt([&](const Attempt &a) { return live(a) && !a.result.isListening(); }).has_value(); }, 15000))
        << "the stopped run is not in the history file:\n" << log();
    other.stop();

    const Attempt ended = *attempt(live);
    EXPECT_TRUE(matched(ended, kOtherTitle)) << "the run ends with the song the computer played";
    EXPECT_FALSE(heard(ended, kOwnTitle)) << "the program's own file was taken for what the computer plays";
    shoot(QStringLiteral("own-sound-result"));
    expectNoFault();
}
