#pragma once

// The fixture of the tests that drive the real program's window as a user does.
//
// Each test gets, of its own:
//   m_display  an X server with the window manager of the test X servers (PrivateDisplay), so
//              clicks and screenshots meet no other test's windows; a fixture that constructs
//              ProgramWindowTest with PrivateDisplay::WindowManager::none gets a bare X server;
//   m_home     a home for the program (settings, data, documents, runtime folder);
//   m_site     the stand-in site, started (seed it, or give canned replies, in SetUp or the test);
//   m_env      the program's environment: that home, that display, that site, the run's sound
//              server and Secret Service. Change it before startProgram() (for example to point
//              the session bus elsewhere, or to put stand-in commands first on the PATH).
// and then:
//   startProgram()  starts the program and waits until its window is shown (m_window, and where
//                   its own area lies on the screen: m_frame); startProgramThrough() starts it
//                   through a launcher (a shell) that executes it;
//   click(), shoot()  a click at a point of the window, a picture of it in build/screenshots/;
//   signIn()    (before startProgram) a session in the run's Secret Service, as after a sign-in;
//   makeTaggedSong()  a song file as a user has one: made from a seed, encoded and tagged;
//   catalogueSong()  a song the catalogue knows, added with the catalogue tool;
//   output()    what the program has printed so far (for failure messages).
// TearDown() ends the program if the test did not.
//
//     class MyWindow : public ProgramWindowTest {
//     protected:
//         void SetUp() override
//         {
//             ProgramWindowTest::SetUp();
//             if (HasFatalFailure())
//                 return;
//             ASSERT_TRUE(m_site.reseed(mySeed()));
//             signIn(QStringLiteral("a token of mySeed()"));
//         }
//     };
//     TEST_F(MyWindow, Something)
//     {
//         ASSERT_NE(startProgram({}, QSize(1280, 800)), 0u) << output();
//         click(QPoint(100, 200));
//         const QImage after = shoot(QStringLiteral("my-window-after-the-click"));
//     }
//
// Points given to click() are in the window's own coordinates, without the frame.
//
// A parameterised fixture adds ::testing::WithParamInterface<T>; its constructor may read
// GetParam() to choose the display:
//
//     class MyDrop : public ProgramWindowTest, public ::testing::WithParamInterface<bool> {
//     protected:
//         MyDrop() : ProgramWindowTest(GetParam() ? ShellTest::PrivateDisplay::WindowManager::openbox
//                                                 : ShellTest::PrivateDisplay::WindowManager::none) { }
//     };
#include "DevSiteProcess.h"
#include "SessionStore.h"
#include "ShellTestSupport.h"
#include "SyntheticMusic.h"

#include <QProcess>
#include <QSize>
#include <QTest>

#include <gtest/gtest.h>

class ProgramWindowTest : public ::testing::Test {
protected:
    explicit ProgramWindowTest(
        ShellTest::PrivateDisplay::WindowManager windowManager = ShellTest::PrivateDisplay::WindowManager::openbox)
        : m_display(windowManager)
    {
    }

    void SetUp() override
    {
        ShellTest::ensureApplication();
        ASSERT_FALSE(m_display.name().isEmpty()) << m_display.error().toStdString();
        ASSERT_TRUE(m_home.root.isValid());
        ShellTest::makeFolders(m_home);
        ASSERT_TRUE(m_site.start()) << m_site.errorString().toStdString();
        m_env = m_home.environment(m_site.baseUrl());
        m_env.insert(QStringLiteral("DISPLAY"), m_display.name());
    }

    void TearDown() override
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.terminate();
            if (!m_app.waitForFinished(15000))
                m_app.kill();
        }
        if (m_signedIn)
            SessionStore::setToken(std::nullopt);
    }

    // Signs the program in before it starts: `token` (a session the site's seed knows) is kept as
    // the user's session in the run's Secret Service, which scripts/with-services.sh gives, and
    // the program's look-ups go to the stand-in site too. TearDown() signs out again.
    void signIn(const QString &token)
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("MURVANE_TEST_DISPLAY")) << "run inside scripts/with-services.sh";
        ASSERT_TRUE(SessionStore::setToken(token));
        m_signedIn = true;
        m_env.insert(QStringLiteral("MURVANE_LOOKUP_URL"), m_site.baseUrl().toString());
    }

    // A song of `seconds` made from `seed`: its sound as it is in `wav`, and encoded as the
    // extension of `file` says and tagged with `title` and `artist` in `file`; whether it was made.
    bool makeTaggedSong(const QString &wav, const QString &file, std::uint32_t seed, double seconds, const QString &title,
        const QString &artist)
    {
        SyntheticMusic::writeWav(wav.toStdString(), SyntheticMusic::make(seed, seconds));
        QByteArray out;
        const int code = ShellTest::run(QStringLiteral("ffmpeg"),
            { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), wav, QStringLiteral("-metadata"),
                QStringLiteral("title=") + title, QStringLiteral("-metadata"), QStringLiteral("artist=") + artist, file },
            m_env, 60000, &out);
        EXPECT_EQ(code, 0) << "ffmpeg: " << out.toStdString();
        return code == 0;
    }

    // A song of 45 s named `title` in the catalogue, added by the catalogue tool as a user adds it:
    // its path, songs/<title>.wav in the home's root folder.
    QString catalogueSong(const QString &title)
    {
        QDir().mkpath(m_home.root.filePath(QStringLiteral("songs")));
        const QString song = m_home.root.filePath(QStringLiteral("songs/") + title + QStringLiteral(".wav"));
        SyntheticMusic::writeWav(song.toStdString(), SyntheticMusic::make(11, 45.0));
        QByteArray added;
        EXPECT_EQ(ShellTest::run(QStringLiteral(MURVANE_CATALOGUE_TOOL), { QStringLiteral("add"), song }, m_env, 60000, &added), 0)
            << added.toStdString();
        return song;
    }

    // Starts the program in the home's root folder with `arguments` and waits until its main
    // window is shown; with `size`, the window is then made that size. The window's first frames
    // are given time to draw. The window's X id (also m_window), 0 when none came (a failure of the
    // test is recorded).
    quint32 startProgram(const QStringList &arguments = {}, const QSize &size = {})
    {
        return startProgramThrough(QStringLiteral(MURVANE_PROGRAM), arguments, size);
    }

    // As startProgram(), with `launcher` started in its place, which ends by executing the program
    // (a shell that passes bytes a QString cannot carry, as `exec` does).
    quint32 startProgramThrough(const QString &launcher, const QStringList &arguments, const QSize &size = {})
    {
        m_app.setProcessEnvironment(m_env);
        m_app.setWorkingDirectory(m_home.root.path());
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_app.start(launcher, arguments);
        EXPECT_TRUE(m_app.waitForStarted(10000));
        m_window = 0;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (m_window = ShellTest::mainWindow(m_env)) != 0; }, 20000)) << output();
        if (!m_window)
            return 0;
        if (size.isValid()) {
            ShellTest::run(QStringLiteral("xdotool"), { QStringLiteral("windowsize"), QStringLiteral("--sync"),
                                                          QString::number(m_window), QString::number(size.width()),
                                                          QString::number(size.height()) },
                m_env, 5000);
            EXPECT_TRUE(QTest::qWaitFor([&] { return (m_frame = ShellTest::windowGeometry(m_env, m_window)).size() == size; }, 5000))
                << "the window was not made " << size.width() << " x " << size.height();
        } else {
            m_frame = ShellTest::windowGeometry(m_env, m_window);
        }
        EXPECT_FALSE(m_frame.isEmpty()) << "the window has no place on the screen";
        // The first frames (the window maps before it has drawn).
        QTest::qWait(1500);
        return m_window;
    }

    // A left click at `point` of the window's own area.
    void click(QPoint point) const { ShellTest::clickAt(m_env, m_frame.topLeft() + point); }

    // `steps` turns of the mouse wheel away from the user (scrolling up) at `point` of the window's
    // own area.
    void wheelUp(QPoint point, int steps) const
    {
        for (int i = 0; i < steps; ++i)
            ShellTest::clickAt(m_env, m_frame.topLeft() + point, 4);
    }

    // The middle of the tab bar's button `index` (0 to 3) in the window's own area: 96 points wide,
    // 4 apart, in a card padded by 5, centred 8 points above the window's bottom edge.
    QPoint tabBarButton(int index) const { return QPoint(m_frame.width() / 2 + 1 - 150 + 100 * index, m_frame.height() - 35); }

    // Whether a window titled `title` is shown on the display (a dialog of the program).
    bool windowShown(const QString &title) const
    {
        QByteArray found;
        ShellTest::run(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title }, m_env, 5000, &found);
        return !found.trimmed().isEmpty();
    }

    // (before startProgram) No Secret Service for the program: it starts signed out, whatever
    // another test keeps in the run's keyring.
    void withoutSecretService()
    {
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            QStringLiteral("unix:path=") + m_home.root.filePath(QStringLiteral("no-bus")));
    }

    // A picture of the window once its animations (tab changes, menus: at most about 0.4 s) are
    // over, in 32-bit RGB, saved as build/screenshots/<name>.png; null on failure. A picture with
    // nothing drawn is a failure of the test.
    QImage shoot(const QString &name) const
    {
        QTest::qWait(700);
        const QImage image = ShellTest::screenshot(m_env, m_window, name).convertToFormat(QImage::Format_RGB32);
        EXPECT_GT(drawnShare(image), 0.01) << name.toStdString() << " is blank";
        return image;
    }

    // The share of pixels of a picture whose colour differs from the one at its centre: a blank
    // picture (nothing drawn yet) has none.
    static double drawnShare(const QImage &image)
    {
        if (image.isNull())
            return 0;
        const QRgb base = image.pixel(image.width() / 2, image.height() / 2);
        int differing = 0;
        int total = 0;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4, ++total)
                differing += image.pixel(x, y) != base ? 1 : 0;
        return double(differing) / total;
    }

    // Whether the program plays into the run's sound server.
    bool playsSound() const { return ShellTest::playsSound(m_env, m_app.processId()); }

    // What the program has printed since the last call.
    std::string output() { return m_app.readAll().toStdString(); }

    ShellTest::PrivateDisplay m_display;
    ShellTest::ProgramHome m_home;
    DevSiteProcess m_site;
    QProcessEnvironment m_env;
    QProcess m_app;
    quint32 m_window = 0;
    QRect m_frame;

private:
    bool m_signedIn = false;
};
