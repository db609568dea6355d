// Renders every state of the listen tab on the test X server into build/screenshots/ and checks
// the pictures for what the software renderer of the other tests cannot show: the additive
// backdrop, the red listening button, the dark listening window and the drop placeholder.
#include "../capture/TestAudio.h"
#include "../catalogue/SyntheticMusic.h"
#include "OnTestDisplay.h"
#include "PictureColours.h"

#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <utility>
#include <gtest/gtest.h>

// The listen viewer is built with the benchmarks.
#ifdef MURVANE_LISTEN_VIEWER

namespace {

using PictureColours::meanGray;
using PictureColours::reddish;

const QString kViewer = QStringLiteral(MURVANE_LISTEN_VIEWER);

class ListenScreenshot : public OnTestDisplay<> {
protected:
    QImage render(const QString &state)
    {
        return run(state, { QStringLiteral("--state"), state });
    }

    // The viewer with a real matcher listening to the computer's audio for `seconds`.
    QImage renderLive(const QString &name, double seconds)
    {
        return run(name, { QStringLiteral("--live"), QString::number(seconds) });
    }

    QImage run(const QString &name, QStringList arguments)
    {
        const QString file = TestDisplay::screenshotFile(QStringLiteral("listen-%1-light").arg(name));
        const TestDisplay::Run viewer = runViewer(kViewer, arguments << QStringLiteral("--out") << file);
        m_output = viewer.output;
        m_errors = viewer.errors;
        return TestDisplay::picture(file);
    }

    QByteArray m_output;
    QByteArray m_errors;
};

bool bluish(QRgb p)
{
    return qBlue(p) > 150 && qBlue(p) > qRed(p) + 60;
}

// Pixels of the backdrop's cyan (green and blue high, red low) in a band of rows.
int cyanPixels(const QImage &image, int fromY, int toY)
{
    int count = 0;
    for (int y = fromY; y < toY; y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QRgb p = image.pixel(x, y);
            if (qBlue(p) > 150 && qGreen(p) > 110 && qRed(p) < 90)
                ++count;
        }
    return count;
}

// The red button's rows at a column left of its middle, as (first, last).
std::pair<int, int> redRows(const QImage &image, int x)
{
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        if (reddish(image.pixel(x, y))) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    return { first, last };
}

// Near-white pixels inside the meter's place: 130 × 48 points in the upper half of the button.
int meterPixels(const QImage &image, int centerY)
{
    int count = 0;
    for (int y = centerY - 44; y < centerY + 8; ++y)
        for (int x = 640 - 65; x < 640 + 65; ++x) {
            const QRgb p = image.pixel(x, y);
            count += qRed(p) > 215 && qGreen(p) > 215 && qBlue(p) > 215 ? 1 : 0;
        }
    return count;
}

// Backdrop cyan farther from the button's middle than `beyond`; past the band ring with its glow
// (at most 216 points and half of a 21-point line) and the crown (204), only ripples draw.
int ripplePixels(const QImage &image, int centerY, double beyond = 225)
{
    int count = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const double d = std::hypot(x - 640.0, y - double(centerY));
            const QRgb p = image.pixel(x, y);
            if (d > beyond && qBlue(p) > 120 && qGreen(p) > 80 && qRed(p) < 110)
                ++count;
        }
    return count;
}

} // namespace

TEST_F(ListenScreenshot, IdleButtonIsTheAccentAtTheTop)
{
    const QImage idle = render(QStringLiteral("idle"));
    ASSERT_EQ(idle.size(), QSize(1280, 800));
    // 180 points across, its top 26 points down (18 of margin, 8 of padding).
    EXPECT_TRUE(bluish(idle.pixel(640, 26 + 150))) << std::hex << idle.pixel(640, 176);
    EXPECT_FALSE(bluish(idle.pixel(640, 26 + 200)));
    EXPECT_GT(meanGray(idle), 150) << "the window is light while idle";
}

TEST_F(ListenScreenshot, ListeningIsDarkWithARedButtonInTheMiddleAndTheBackdrop)
{
    const QImage listening = render(QStringLiteral("listening"));
    ASSERT_FALSE(listening.isNull());
    EXPECT_LT(meanGray(listening), 70) << "the window darkens while listening";
    // The button's middle moves to the viewport's middle.
    int redRows = 0;
    for (int y = 300; y < 700; ++y)
        redRows += reddish(listening.pixel(640 - 70, y)) ? 1 : 0;
    EXPECT_GT(redRows, 40);
    EXPECT_FALSE(reddish(listening.pixel(640, 60)));
    // The viewer shows the tab already listening, as a tab made during a run: the button's middle
    // is the middle of the viewport above the listening bar (about 760 points high), not half a
    // viewport lower.
    const auto [top, bottom] = ::redRows(listening, 640 - 70);
    EXPECT_NEAR((top + bottom) / 2, 380, 20);
    EXPECT_GT(cyanPixels(listening, 200, 700), 300) << "the rings and ticks are drawn";
}

// Every state renders without the renderer refusing a pass: an effect that samples a picture it
// is itself part of (the file card's shimmer masked by its own shape did) draws nothing and warns
// on every frame.
TEST_F(ListenScreenshot, OtherStatesRender)
{
    for (const char *state : { "idle", "listening", "system", "suggestions", "pinned", "matched", "failed", "file" }) {
        SCOPED_TRACE(state);
        const QImage image = render(QString::fromLatin1(state));
        ASSERT_EQ(image.size(), QSize(1280, 800));
        EXPECT_FALSE(m_errors.contains("used with different accesses")) << m_errors.toStdString();
    }
}

TEST_F(ListenScreenshot, DropShowsThePlaceholderFrame)
{
    const QImage drop = render(QStringLiteral("drop"));
    ASSERT_FALSE(drop.isNull());
    // The dashed accent frame 16 points in from the left edge: accent dashes and gaps.
    int accent = 0;
    for (int y = 100; y < 700; ++y)
        accent += bluish(drop.pixel(17, y)) ? 1 : 0;
    EXPECT_GT(accent, 150);
    EXPECT_LT(accent, 550);
}

// A song playing into the test sound server, heard by a real matcher on the computer's audio: the
// meter's bars rise above their silent 4 points and ripples spread past the ring, which silence
// never gives.
TEST_F(ListenScreenshot, LiveSongMovesTheMeterAndTheBackdrop)
{
    const QImage silent = renderLive(QStringLiteral("live-silent"), 5);
    ASSERT_FALSE(silent.isNull());

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string song = folder.filePath(QStringLiteral("song.wav")).toStdString();
    SyntheticMusic::writeWav(song, SyntheticMusic::make(5, 30.0));
    TestAudio::Player player(song, "speakers");
    ASSERT_TRUE(player.started());
    const QImage heard = renderLive(QStringLiteral("live"), 6);
    player.stop();
    ASSERT_FALSE(heard.isNull());

    const auto [top, bottom] = redRows(heard, 640 - 70);
    ASSERT_GT(bottom - top, 100) << "the red button is on screen";
    const int middle = (top + bottom) / 2;
    const auto [silentTop, silentBottom] = redRows(silent, 640 - 70);
    const int silentMiddle = (silentTop + silentBottom) / 2;
    EXPECT_GT(meterPixels(heard, middle), meterPixels(silent, silentMiddle) * 3 / 2)
        << "the bars rise with the song; output: " << m_output.toStdString();
    EXPECT_LT(ripplePixels(silent, silentMiddle), 40) << "silence bears no ripple";
    EXPECT_GT(ripplePixels(heard, middle), 150) << "the song bears ripples";
}

// Reduce motion stills the backdrop: no ripple is born, while the band ring still follows the
// sound (the same made-up song feeds both pictures).
TEST_F(ListenScreenshot, ReduceMotionBearsNoRipples)
{
    const QImage moving = render(QStringLiteral("listening"));
    const QImage still = run(QStringLiteral("listening-reduce-motion"),
        { QStringLiteral("--state"), QStringLiteral("listening"), QStringLiteral("--reduce-motion") });
    ASSERT_FALSE(moving.isNull());
    ASSERT_FALSE(still.isNull());
    const auto [top, bottom] = redRows(moving, 640 - 70);
    const auto [stillTop, stillBottom] = redRows(still, 640 - 70);
    ASSERT_GT(bottom - top, 100);
    ASSERT_GT(stillBottom - stillTop, 100);
    EXPECT_GT(ripplePixels(moving, (top + bottom) / 2, 240), 150);
    EXPECT_LT(ripplePixels(still, (stillTop + stillBottom) / 2, 240), 40);
    EXPECT_GT(cyanPixels(still, 200, 700), 100) << "the ring and the crown are still drawn";
}

// The purple of the cards' artwork placeholders in a band of rows.
int artworkPixels(const QImage &image, int fromY, int toY)
{
    int count = 0;
    for (int y = std::max(0, fromY); y < std::min(toY, image.height()); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            count += qRed(p) > 80 && qBlue(p) > 180 && qGreen(p) < 110 ? 1 : 0;
        }
    return count;
}

// Sharp steps of brightness between neighbours: the edges of readable text.
int edges(const QImage &image, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x < area.right(); ++x)
            count += std::abs(qGray(image.pixel(x + 1, y)) - qGray(image.pixel(x, y))) > 48 ? 1 : 0;
    return count;
}

// At the smallest window, with a song in the mini player: the cards end where the bottom stack
// begins; none shows under the clock, the chips or the mini player.
TEST_F(ListenScreenshot, CardsEndAboveTheBottomStack)
{
    const QImage five = run(QStringLiteral("five-720x520"),
        { QStringLiteral("--state"), QStringLiteral("five"), QStringLiteral("--size"), QStringLiteral("720x520"),
            QStringLiteral("--mini") });
    ASSERT_EQ(five.size(), QSize(720, 520));
    const QByteArray line = m_output.mid(m_output.indexOf("inset ") + 6);
    const int inset = line.left(line.indexOf('\n')).trimmed().toInt();
    ASSERT_GT(inset, 60) << m_output.toStdString();
    const int end = 520 - inset;
    EXPECT_GT(artworkPixels(five, 0, end), 2000) << "the cards are on screen";
    EXPECT_EQ(artworkPixels(five, end, 520), 0) << "a card shows under the bottom stack";
}

// The cards scrolled under the pinned 56-point button: the material behind it blurs them, so no
// text reads beside the button, while the cards below it stay sharp.
TEST_F(ListenScreenshot, PinnedBandBlursTheCardsUnderIt)
{
    const QImage scrolled = run(QStringLiteral("scrolled-720x520"),
        { QStringLiteral("--state"), QStringLiteral("scrolled"), QStringLiteral("--size"), QStringLiteral("720x520"),
            QStringLiteral("--mini") });
    ASSERT_EQ(scrolled.size(), QSize(720, 520));
    // Beside the button (its middle at 360, 56 across, 8 points down), right of the title block.
    const int underBand = edges(scrolled, QRect(110, 8, 210, 56));
    const int sharp = edges(scrolled, QRect(110, 200, 210, 56));
    EXPECT_GT(sharp, 150) << "card text below the band";
    EXPECT_LT(underBand * 10, sharp) << "text reads through the band: " << underBand << " edges against " << sharp;
}
#endif
