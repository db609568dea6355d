// A new user whose Music folder holds no music, in the real program's window: the background pass
// reads the empty folder, the indexing line says that the catalogue holds no songs and where they
// are read from, and a listen (the listen button) or a file (handed to a second start, as the
// desktop's "Open with" does) that finds nothing says why, on the listen tab, at the window's
// usual and smallest sizes. With a song in the Music folder the line counts it. Every state is
// photographed into build/screenshots/.
#include "Attempt.h"
#include "AttemptStore.h"
#include "ProgramWindowTest.h"
#include "SyntheticMusic.h"

#include <QDebug>
#include <QDir>

#include <gtest/gtest.h>

namespace {

using namespace ShellTest;

// What the user does once the pass is over: nothing (a song is in the Music folder), a listen or a
// file.
enum class Search { none, listen, file };

struct Param {
    QSize size;
    Search search;
};

void PrintTo(const Param &param, std::ostream *out)
{
    *out << param.size.width() << "x" << param.size.height() << " " << int(param.search);
}

// Where grey or dark text is drawn in `area` of a light window; empty when there is none.
QRect darkText(const QImage &image, const QRect &area)
{
    QRect bounds;
    const QRect clipped = area & image.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (qGray(image.pixel(x, y)) < 160)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// The middle of the red Stop button down the window's middle column, or -1.
int stopButtonMiddle(const QImage &image)
{
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QColor c = image.pixelColor(image.width() / 2, y);
        if (c.red() > 200 && c.green() < 140 && c.blue() < 140) {
            first = first < 0 ? y : first;
            last = y;
        }
    }
    return last - first > 40 ? (first + last) / 2 : -1;
}

class EmptyCatalogueWindow : public ProgramWindowTest, public ::testing::WithParamInterface<Param> {
protected:
    void SetUp() override
    {
        ProgramWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        QDir().mkpath(m_home.home() + QStringLiteral("/Music"));
        if (GetParam().search == Search::none)
            SyntheticMusic::writeWav((m_home.home() + QStringLiteral("/Music/Harbour Lights.wav")).toStdString(),
                SyntheticMusic::make(11, 20.0));
    }

    QString name(const char *state) const
    {
        return QStringLiteral("%1-catalogue-%2-%3x%4")
            .arg(QLatin1String(GetParam().search == Search::none ? "one-song" : "empty"))
            .arg(QLatin1String(state))
            .arg(GetParam().size.width())
            .arg(GetParam().size.height());
    }

    std::optional<Attempt> ended(AudioSourceKind source) const
    {
        for (const Attempt &attempt : AttemptStore::load(m_home.documents() + QStringLiteral("/history.json")))
            if ((attempt.source == AudioSourceKind::file) == (source == AudioSourceKind::file) && !attempt.result.isListening())
                return attempt;
        return std::nullopt;
    }
};

TEST_P(EmptyCatalogueWindow, TheLineCountsTheSongsAndANoMatchSaysTheCatalogueIsEmpty)
{
    const QSize size = GetParam().size;
    ASSERT_NE(startProgram({}, size), 0u) << output();

    // The pass over the Music folder ends with its result and what the catalogue holds, left of
    // the tab bar: more lines than "Indexing your music… 0 of 1 file" or the result alone ("Your
    // music is up to date", "1 song added") take, one at 1000 px and at most three at 720 px
    // (a line of this text is 12 px).
    const QRect line(0, size.height() - 130, size.width() / 2 - 203, 130);
    const int linesHeight = size.width() < 800 ? 40 : 16;
    QImage after;
    QList<int> heights;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            after = screenshot(m_env, m_window, name("line"));
            heights.append(darkText(after, line).height());
            return heights.last() > linesHeight;
        },
        30000))
        << "the indexing line does not say what the catalogue holds\n"
        << output() << QDebug::toString(heights).toStdString();

    // Under the controls (which end 295 px down at rest), above the row of the attempt, the
    // problem line says why nothing matched: centred text there, where the row has none.
    const QRect problem(size.width() / 2 - 100, 300, 200, 40);
    if (GetParam().search == Search::none) {
        EXPECT_TRUE(darkText(after, problem).isEmpty());
        return;
    }
    if (GetParam().search == Search::listen) {
        click(QPoint(size.width() / 2, 155));
        int middle = -1;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (middle = stopButtonMiddle(shoot(name("listening")))) > 0; }, 20000))
            << "the listen button did not start a listen\n"
            << output();
        // Two seconds heard (the clock says), then the button stops it: no match.
        QTest::qWait(2000);
        click(QPoint(size.width() / 2, middle));
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended(AudioSourceKind::microphone).has_value(); }, 20000)) << output();
    } else {
        const QString song = m_home.root.filePath(QStringLiteral("Unknown Song.wav"));
        SyntheticMusic::writeWav(song.toStdString(), SyntheticMusic::make(57, 20.0));
        QProcess second;
        second.setProcessEnvironment(m_env);
        second.start(QStringLiteral(MURVANE_PROGRAM), { song });
        EXPECT_TRUE(second.waitForFinished(15000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended(AudioSourceKind::file).has_value(); }, 60000)) << output();
    }
    const std::optional<Attempt> attempt = ended(GetParam().search == Search::file ? AudioSourceKind::file : AudioSourceKind::microphone);
    ASSERT_TRUE(attempt);
    EXPECT_EQ(attempt->result.kind(), Attempt::Result::Kind::noMatch) << attempt->result.message().toStdString();
    QImage noMatch;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // A new result is brought into view above the mini player, which in the small window
            // moves the problem line up out of its place: back at the top, as a user scrolls to read
            // it, the line is where it is at rest.
            wheelUp(QPoint(size.width() / 2, 250), 5);
            noMatch = shoot(GetParam().search == Search::file ? name("file-no-match") : name("listen-no-match"));
            return darkText(noMatch, problem).width() > 150;
        },
        10000))
        << "the no-match does not say that the catalogue is empty\n"
        << output();
}

INSTANTIATE_TEST_SUITE_P(SizesAndSearches, EmptyCatalogueWindow,
    ::testing::Values(Param { QSize(1000, 700), Search::none }, Param { QSize(720, 520), Search::none },
        Param { QSize(1000, 700), Search::listen }, Param { QSize(720, 520), Search::listen },
        Param { QSize(1000, 700), Search::file }, Param { QSize(720, 520), Search::file }),
    [](const auto &info) {
        const char *search = info.param.search == Search::file ? "File" : info.param.search == Search::listen ? "Listen" : "SongInMusic";
        return QStringLiteral("%1%2x%3")
            .arg(QLatin1String(search))
            .arg(info.param.size.width())
            .arg(info.param.size.height())
            .toStdString();
    });

} // namespace
