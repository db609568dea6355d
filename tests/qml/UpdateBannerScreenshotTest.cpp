// Renders the update banner and the manual check's alert in each state on the test X server and
// checks the pictures: where the card sits, that the offer's prominent button shows and that the
// running install shows none.
#include "OnTestDisplay.h"

#include <QImage>
#include <QRect>
#include <gtest/gtest.h>

#ifdef MURVANE_UPDATE_VIEWER

namespace {

struct Shot {
    QImage image;
    std::optional<QRect> card;
};

// Pixels of the accent blue of a prominent button inside `area`.
int accentPixels(const QImage &image, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) > 90 && qGreen(p) < 160)
                ++count;
        }
    }
    return count;
}

class UpdateBannerScreenshot : public OnTestDisplay<>
{
protected:
    Shot render(const QString &state, bool dark)
    {
        const QString file =
            TestDisplay::screenshotFile(QStringLiteral("update-%1-%2").arg(state, dark ? QStringLiteral("dark") : QStringLiteral("light")));
        QStringList arguments{file, state};
        if (dark)
            arguments.append(QStringLiteral("--dark"));
        const TestDisplay::Run viewer = runViewer(QStringLiteral(MURVANE_UPDATE_VIEWER), arguments);
        Shot shot{TestDisplay::picture(file), std::nullopt};
        const QList<QByteArray> words = viewer.output.trimmed().split(' ');
        if (words.size() == 5 && words.first() == "card")
            shot.card = QRect(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt());
        return shot;
    }
};

} // namespace

TEST_F(UpdateBannerScreenshot, BannerStatesSitAtTheTopWithTheirButtons)
{
    struct Row {
        const char *state;
        bool prominentButton;
    };
    for (const Row &row : {Row{"offer", true}, Row{"store-offer", true}, Row{"problem-offer", true},
                           Row{"problem", false}, Row{"installing", false}}) {
        for (bool dark : {false, true}) {
            SCOPED_TRACE(std::string(row.state) + (dark ? " dark" : " light"));
            const Shot shot = render(QString::fromLatin1(row.state), dark);
            ASSERT_EQ(shot.image.size(), QSize(1280, 800));
            ASSERT_TRUE(shot.card.has_value());
            // Padded 12 from the window's sides, just below its top edge, one slim row high.
            EXPECT_EQ(shot.card->left(), 12);
            EXPECT_EQ(shot.card->width(), 1280 - 24);
            EXPECT_EQ(shot.card->top(), 8);
            EXPECT_GE(shot.card->height(), 30);
            EXPECT_LE(shot.card->height(), 60);
            const int blue = accentPixels(shot.image, *shot.card);
            if (row.prominentButton) {
                EXPECT_GT(blue, 200);
            } else {
                EXPECT_LT(blue, 20);
            }
        }
    }
}

TEST_F(UpdateBannerScreenshot, ManualCheckAlertsOverTheWindow)
{
    for (bool dark : {false, true}) {
        const Shot offered = render(QStringLiteral("alert-offer"), dark);
        const Shot current = render(QStringLiteral("alert-up-to-date"), dark);
        ASSERT_EQ(offered.image.size(), QSize(1280, 800));
        ASSERT_EQ(current.image.size(), QSize(1280, 800));
        // The offer alert's first button is the prominent one; the up-to-date alert has only "OK".
        const QRect middle(340, 200, 600, 400);
        EXPECT_GT(accentPixels(offered.image, middle), 300);
        EXPECT_GT(accentPixels(current.image, middle), 150);
        EXPECT_TRUE(current.card == std::nullopt) << "nothing is offered, so the banner stays empty";
    }
}

#endif
