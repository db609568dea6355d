// Renders the sign-in card on the test X server and checks the picture: the effects that the
// software renderer leaves out (blur, shadow) must show here.
#include "OnTestDisplay.h"

#include <QImage>
#include <QRect>
#include <QSet>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// The card rectangle is in image pixels. It stays empty, with width and height 0, when the
// viewer's output could not be parsed.
struct Shot {
    QImage image;
    QRect card;
};

int gray(QRgb pixel)
{
    return qGray(pixel);
}

// Largest step between neighbouring pixels along a row, over all three channels.
int sharpestStep(const QImage &image, int y, int fromX, int toX)
{
    int sharpest = 0;
    // Each step reads x and x + 1, so the last pixel read is toX itself, which must lie inside the
    // image.
    for (int x = fromX; x < toX; ++x) {
        const QRgb a = image.pixel(x, y);
        const QRgb b = image.pixel(x + 1, y);
        // Channels are compared one by one because two different hues can share a gray value. From
        // (250, 40, 40) to (40, 40, 200) the step is 210, from red.
        sharpest = std::max({ sharpest, std::abs(qRed(a) - qRed(b)),
            std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)) });
    }
    return sharpest;
}

class SignInScreenshot : public OnTestDisplay<> {
protected:
    Shot render(const QString &name, const QStringList &options)
    {
        const QString file = TestDisplay::screenshotFile(QStringLiteral("signin-%1").arg(name));
        const TestDisplay::Run viewer = runViewer(QStringLiteral(MURVANE_SIGNIN_VIEWER), QStringList { file } + options);
        Shot shot { TestDisplay::picture(file), {} };
        const QList<QByteArray> words = viewer.output.trimmed().split(' ');
        // The expected output is "card x y width height", five words. Anything else leaves the
        // rectangle empty, which the first test catches by its width.
        if (words.size() == 5 && words.first() == "card")
            shot.card
                = QRect(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt());
        return shot;
    }
};

} // namespace

TEST_F(SignInScreenshot, CardRendersWithBlurredMaterialAndShadow)
{
    const Shot shot = render(QStringLiteral("idle"), {});
    ASSERT_FALSE(shot.image.isNull());
    ASSERT_EQ(shot.image.size(), QSize(640, 480));
    ASSERT_EQ(shot.card.width(), 420);
    ASSERT_TRUE(QRect(0, 0, 640, 480).contains(shot.card)) << "the card fits the window";

    QSet<QRgb> colours;
    for (int y = 0; y < shot.image.height(); y += 2) {
        for (int x = 0; x < shot.image.width(); x += 2)
            colours.insert(shot.image.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 200) << "the picture is not blank";

    // The coloured bars have hard edges outside the card and are blurred behind its material.
    const int outsideY = shot.card.top() - 6 > 60 ? shot.card.top() - 6 : shot.card.bottom() + 30;
    const int insideY = shot.card.top() + 8;
    // With the card's top at 100 the outside row is 94. At 60 it would be 54, not above 60, so the
    // row 30 below the card's bottom is used.
    EXPECT_GT(sharpestStep(shot.image, outsideY, shot.card.left(), shot.card.right()), 80);
    // The 20 pixels left out at each side keep the card's own edges from counting as steps.
    EXPECT_LT(sharpestStep(shot.image, insideY, shot.card.left() + 20, shot.card.right() - 20), 24);

    // The shadow darkens the background just below the card, in a gap between two bars.
    const int x = 310;
    // Both samples share one column, so they differ by distance from the card and not by bar.
    const int nearShadow = gray(shot.image.pixel(x, shot.card.bottom() + 6));
    // Row 479 is the last of the 480: a card ending at 450 would otherwise be sampled at 490.
    const int farBelow = gray(shot.image.pixel(x, std::min(shot.card.bottom() + 40, 479)));
    EXPECT_GT(farBelow - nearShadow, 3) << "near " << nearShadow << " far " << farBelow;
}

TEST_F(SignInScreenshot, ErrorTextIsRedAndBusyStateGrowsTheCard)
{
    const auto redPixels = [](const Shot &shot) {
        int count = 0;
        // QRect's bottom() and right() are the last pixels inside, hence <=. An empty card gives
        // no iterations and a count of 0.
        for (int y = shot.card.top(); y <= shot.card.bottom(); ++y) {
            for (int x = shot.card.left(); x <= shot.card.right(); ++x) {
                const QRgb p = shot.image.pixel(x, y);
                if (qRed(p) > 220 && qGreen(p) < 90 && qBlue(p) < 90)
                    ++count;
            }
        }
        return count;
    };
    const Shot idle = render(QStringLiteral("idle-plain"), {});
    const Shot failed = render(QStringLiteral("error"),
        { QStringLiteral("--error"), QStringLiteral("Google sign-in failed (server_error).") });
    const Shot busy = render(QStringLiteral("busy"), { QStringLiteral("--busy") });
    ASSERT_FALSE(idle.image.isNull());
    ASSERT_FALSE(failed.image.isNull());
    ASSERT_FALSE(busy.image.isNull());
    // Zero red in the idle card is the baseline that ties the red counted next to the error text.
    EXPECT_EQ(redPixels(idle), 0);
    EXPECT_GT(redPixels(failed), 40);
    EXPECT_GT(failed.card.height(), idle.card.height());
    EXPECT_GT(busy.card.height(), idle.card.height());
}
