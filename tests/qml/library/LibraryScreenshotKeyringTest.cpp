// Renders every state of the library screens on the test X server and checks the pictures; they
// stay in build/screenshots/ to be looked at.
#include "OnTestDisplay.h"

#include <QImage>
#include <QSet>
#include <gtest/gtest.h>

namespace {

class LibraryScreenshotKeyring : public OnTestDisplay<::testing::TestWithParam<const char *>> {
protected:
    // At the scene's own size when `size` is empty, else at `size` (named in the picture's name).
    QImage render(const QString &state, bool dark, const QSize &size = {})
    {
        const QString sized = size.isEmpty() ? QString() : QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
        const QString file = TestDisplay::screenshotFile(
            QStringLiteral("library-%1%2-%3").arg(state, sized, dark ? "dark" : "light"));
        QStringList arguments { state, file };
        if (dark)
            arguments << QStringLiteral("--dark");
        if (!size.isEmpty())
            arguments << QStringLiteral("--size=%1x%2").arg(size.width()).arg(size.height());
        runViewer(QStringLiteral(MURVANE_LIBRARY_VIEWER), arguments, 90000);
        return TestDisplay::picture(file);
    }
};

int colours(const QImage &image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

} // namespace

TEST_P(LibraryScreenshotKeyring, RendersAtWindowSize)
{
    for (const bool dark : { false, true }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QImage image = render(QString::fromLatin1(GetParam()), dark);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(1280, 800));
        EXPECT_GT(colours(image), 150) << "the picture is not blank";
    }
}

// The track sheet in the main window's default size and in its smallest.
TEST_F(LibraryScreenshotKeyring, RendersTheSheetAtTheMainWindowsSizes)
{
    for (const QSize size : { QSize(1000, 700), QSize(720, 520) }) {
        SCOPED_TRACE(size.width());
        const QImage image = render(QStringLiteral("sheet"), false, size);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), size);
        EXPECT_GT(colours(image), 150) << "the picture is not blank";
    }
}

INSTANTIATE_TEST_SUITE_P(States, LibraryScreenshotKeyring,
    ::testing::Values("empty", "full", "searching", "error", "notice", "sheet", "mini-audio", "mini-video",
        "mini-preview", "profile-menu"));
