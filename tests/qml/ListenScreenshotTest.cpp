// Renders every state of the listen tab on the test X server into build/screenshots/ and checks
// the pictures for what the software renderer of the other tests cannot show: the additive
// backdrop, the red listening button, the dark listening window and the drop placeholder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

const QString kViewer = QStringLiteral(MURVANE_BINARY_DIR "/bench/listen/murvane_listen_viewer");

class ListenScreenshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_display = qEnvironmentVariable("MURVANE_TEST_DISPLAY");
        if (m_display.isEmpty())
            GTEST_SKIP() << "MURVANE_TEST_DISPLAY is not set: run the tests through scripts/with-services.sh";
        if (!QFileInfo(kViewer).isExecutable())
            GTEST_SKIP() << "the listen viewer is built with the benchmarks";
    }

    QImage render(const QString &state)
    {
        const QString folder = QStringLiteral(MURVANE_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        const QString file = folder + QStringLiteral("/listen-%1-light.png").arg(state);
        QFile::remove(file);
        QProcess viewer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        viewer.setProcessEnvironment(environment);
        viewer.start(kViewer, { QStringLiteral("--state"), state, QStringLiteral("--out"), file });
        EXPECT_TRUE(viewer.waitForFinished(60000));
        EXPECT_EQ(viewer.exitCode(), 0) << viewer.readAllStandardError().toStdString();
        return QImage(file).convertToFormat(QImage::Format_RGB32);
    }

    QString m_display;
};

bool reddish(QRgb p)
{
    return qRed(p) > 200 && qGreen(p) < 120 && qBlue(p) < 120;
}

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

double meanGray(const QImage &image)
{
    double sum = 0;
    int n = 0;
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8, ++n)
            sum += qGray(image.pixel(x, y));
    return sum / n;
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
    EXPECT_GT(cyanPixels(listening, 200, 700), 300) << "the rings and ticks are drawn";
}

TEST_F(ListenScreenshot, OtherStatesRender)
{
    for (const char *state : { "system", "suggestions", "pinned", "matched", "failed", "file" }) {
        SCOPED_TRACE(state);
        const QImage image = render(QString::fromLatin1(state));
        ASSERT_EQ(image.size(), QSize(1280, 800));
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
