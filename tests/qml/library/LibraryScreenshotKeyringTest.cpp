// Renders every state of the library screens on the test X server and checks the pictures; they
// stay in build/screenshots/ to be looked at.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <gtest/gtest.h>

namespace {

class LibraryScreenshotKeyring : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        m_display = qEnvironmentVariable("MURVANE_TEST_DISPLAY");
        ASSERT_FALSE(m_display.isEmpty()) << "MURVANE_TEST_DISPLAY is not set: run the tests through scripts/with-services.sh";
    }

    QImage render(const QString &state, bool dark)
    {
        const QString folder = QStringLiteral(MURVANE_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        const QString file = folder + QStringLiteral("/library-%1-%2.png").arg(state, dark ? "dark" : "light");
        QFile::remove(file);
        QProcess viewer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        viewer.setProcessEnvironment(environment);
        QStringList arguments { state, file };
        if (dark)
            arguments << QStringLiteral("--dark");
        viewer.start(QStringLiteral(MURVANE_LIBRARY_VIEWER), arguments);
        EXPECT_TRUE(viewer.waitForFinished(90000));
        EXPECT_EQ(viewer.exitCode(), 0) << viewer.readAllStandardError().toStdString();
        return QImage(file).convertToFormat(QImage::Format_RGB32);
    }

    QString m_display;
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
