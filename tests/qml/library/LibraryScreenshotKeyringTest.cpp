// Renders every state of the library screens on the test X server and checks the pictures; they
// stay in build/screenshots/ to be looked at.
#include "OnTestDisplay.h"

#include <QImage>
#include <QSet>
#include <gtest/gtest.h>

namespace {

class LibraryScreenshotKeyring : public OnTestDisplay<::testing::TestWithParam<const char *>> {
protected:
    QImage render(const QString &state, bool dark)
    {
        const QString file = TestDisplay::screenshotFile(QStringLiteral("library-%1-%2").arg(state, dark ? "dark" : "light"));
        QStringList arguments { state, file };
        if (dark)
            arguments << QStringLiteral("--dark");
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

INSTANTIATE_TEST_SUITE_P(States, LibraryScreenshotKeyring,
    ::testing::Values("empty", "full", "searching", "error", "notice", "sheet", "mini-audio", "mini-video",
        "mini-preview", "profile-menu"));
