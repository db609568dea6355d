#include "AppTab.h"
#include "DesktopAppearance.h"
#include "ScreenLayout.h"
#include "ScreenTitle.h"

#include <gtest/gtest.h>

TEST(ScreenTitle, NameAndVersionOrNameAlone)
{
    EXPECT_EQ(ScreenTitle::text(QStringLiteral("0.1.0")).toStdString(), "Murvane 0.1.0");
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
    ASSERT_EQ(all.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(all[i], rows[i].tab);
        EXPECT_EQ(AppTabInfo::title(rows[i].tab).toStdString(), rows[i].title);
        EXPECT_EQ(AppTabInfo::symbol(rows[i].tab).toStdString(), rows[i].symbol);
        EXPECT_EQ(AppTabInfo::identifier(rows[i].tab).toStdString(), rows[i].identifier);
    }
}

TEST(ScreenLayout, ReadableWidthCapsAndNeverGoesNegative)
{
    EXPECT_DOUBLE_EQ(ScreenLayout::readableWidth(1280, 788), 788);
    EXPECT_DOUBLE_EQ(ScreenLayout::readableWidth(600, 788), 600);
    EXPECT_DOUBLE_EQ(ScreenLayout::readableWidth(-5, 788), 0);
}

TEST(DesktopAppearance, StoredChoicesAndGnomeAnswers)
{
    EXPECT_EQ(DesktopAppearance::normalized(QStringLiteral("dark")).toStdString(), "dark");
    EXPECT_EQ(DesktopAppearance::normalized(QStringLiteral(" Light ")).toStdString(), "light");
    EXPECT_EQ(DesktopAppearance::normalized(QStringLiteral("sepia")).toStdString(), "system");
    EXPECT_EQ(DesktopAppearance::normalized(QString()).toStdString(), "system");

    EXPECT_EQ(DesktopAppearance::reduceMotionFromGnome(QStringLiteral("true\n")), false);
    EXPECT_EQ(DesktopAppearance::reduceMotionFromGnome(QStringLiteral("false\n")), true);
    EXPECT_EQ(DesktopAppearance::reduceMotionFromGnome(QStringLiteral("No such schema")), std::nullopt);
}
