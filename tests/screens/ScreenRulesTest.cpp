/*
 * Checks small rules behind the window: its title, the tabs, the content width, the appearance
 * settings and one rendered icon. Most tests hand fixed inputs to stateless-looking helpers and
 * compare the answers, and they share no variables, so their order does not matter. The icon test
 * differs: it reads the SVG from the source tree through MURVANE_SOURCE_DIR, renders it and
 * samples pixels, so it needs that macro and the checkout at run time.
 */
#include "AppTab.h"
#include "DesktopAppearance.h"
#include "ScreenLayout.h"
#include "ScreenTitle.h"
#include "SymbolImage.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

TEST(ScreenTitle, NameAndVersionOrNameAlone)
{
    EXPECT_EQ(ScreenTitle::text(QStringLiteral("0.1.0")).toStdString(), "Murvane 0.1.0");
    // Without a version the separating space goes too.
    EXPECT_EQ(ScreenTitle::text(QString()).toStdString(), "Murvane");
}

TEST(AppTab, FourTabsInBarOrderWithTheirTextsAndSymbols)
{
    struct Row {
        AppTab tab;
        const char *title;
        const char *symbol;
        const char *identifier;
    };
    const Row rows[] = {
        { AppTab::listen, "Listen", "waveform", "tab-Listen" },
        { AppTab::history, "History", "clock.arrow.circlepath", "tab-History" },
        { AppTab::library, "Library", "music.note.list", "tab-Library" },
        { AppTab::files, "Local folder", "folder", "tab-Local folder" },
    };
    const QList<AppTab> all = AppTabInfo::allCases();
    // The loop indexes both lists up to 4, so a wrong size has to stop the test here.
    ASSERT_EQ(all.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(all[i], rows[i].tab);
        EXPECT_EQ(AppTabInfo::title(rows[i].tab).toStdString(), rows[i].title);
        EXPECT_EQ(AppTabInfo::symbol(rows[i].tab).toStdString(), rows[i].symbol);
        // The identifier is "tab-" followed by the title with its space kept, so renaming a tab
        // also changes the identifier.
        EXPECT_EQ(AppTabInfo::identifier(rows[i].tab).toStdString(), rows[i].identifier);
    }
}

TEST(ScreenLayout, ReadableWidthCapsAndNeverGoesNegative)
{
    // The smaller of the available width and the cap wins: 1280 gives 788 and 600 stays 600. A
    // negative width gives 0.
    EXPECT_DOUBLE_EQ(ScreenLayout::readableWidth(1280, 788), 788);
    EXPECT_DOUBLE_EQ(ScreenLayout::readableWidth(600, 788), 600);
    EXPECT_DOUBLE_EQ(ScreenLayout::readableWidth(-5, 788), 0);
}

TEST(DesktopAppearance, StoredChoicesAndGnomeAnswers)
{
    // Stored text is matched without regard to case or surrounding spaces. An unknown or empty
    // choice falls back to "system".
    EXPECT_EQ(DesktopAppearance::normalized(QStringLiteral("dark")).toStdString(), "dark");
    EXPECT_EQ(DesktopAppearance::normalized(QStringLiteral(" Light ")).toStdString(), "light");
    EXPECT_EQ(DesktopAppearance::normalized(QStringLiteral("sepia")).toStdString(), "system");
    EXPECT_EQ(DesktopAppearance::normalized(QString()).toStdString(), "system");

    // The answer is inverted: "true" means motion is not reduced. The trailing newline of a
    // command's output must be accepted. Other text gives nullopt, which keeps "no answer" apart
    // from a definite false.
    EXPECT_EQ(DesktopAppearance::reduceMotionFromGnome(QStringLiteral("true\n")), false);
    EXPECT_EQ(DesktopAppearance::reduceMotionFromGnome(QStringLiteral("false\n")), true);
    EXPECT_EQ(DesktopAppearance::reduceMotionFromGnome(QStringLiteral("No such schema")), std::nullopt);
}

// The Google symbol of the sign-in button: a disc with the letter cut out, so the button shows
// through the letter in whatever colour the disc is painted.
TEST(SymbolImage, TheGoogleSymbolsLetterIsCutOutOfItsDisc)
{
    QFile file(QStringLiteral(MURVANE_SOURCE_DIR "/qml/icons/g.circle.fill.svg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // 160 pixels for a 16-point frame make 10 pixels per point, which is the factor alphaAt uses.
    const QImage image = SymbolImage::render(file.readAll(), QSize(160, 160), Qt::black);
    // In the icon's 16-point frame: the disc reaches 7.5 from the middle; the letter is a ring
    // from 2.9 to 4.6 open at the upper right, with its bar from the middle to the right.
    const auto alphaAt = [&](double x, double y) { return qAlpha(image.pixel(int(x * 10), int(y * 10))); };
    struct Point {
        const char *name;
        double x, y;
        bool opaque;
    };
    // The middle is (8, 8). The opening's point (11.4, 6.4) lies about 3.8 from it, within the
    // ring's radii, yet must be opaque because the ring is open there. The foot at (8, 11.8) is
    // 3.8 away as well and must be clear.
    const Point points[] = {
        { "disc, left of the letter", 2.0, 8.0, true },
        { "disc, inside the letter's ring", 6.5, 8.0, true },
        { "disc, in the letter's opening", 11.4, 6.4, true },
        { "letter, left of its ring", 4.0, 8.0, false },
        { "letter, foot of its ring", 8.0, 11.8, false },
        { "letter, its bar", 11.0, 8.0, false },
        { "outside the disc", 0.3, 0.3, false },
    };
    for (const Point &p : points) {
        SCOPED_TRACE(p.name);
        if (p.opaque) {
            // The limits 240 and 15 leave room for smoothed edges while still telling painted from
            // cut out.
            EXPECT_GT(alphaAt(p.x, p.y), 240);
        } else {
            EXPECT_LT(alphaAt(p.x, p.y), 15);
        }
    }
}
