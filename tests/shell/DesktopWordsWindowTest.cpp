// What the real program tells a Linux user, on an X server of the test's own: listening "with the
// microphone" on a computer without one (a sound server of the test's own with speakers only, or
// with no device at all), the window found by the desktop through its entry, and the video menu
// and the sandboxed build's note in their words. Every state is photographed into
// build/screenshots/.
#include "AttemptStore.h"
#include "PrivatePulseServer.h"
#include "ProgramWindowTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace ShellTest;

class DesktopWordsWindow : public ProgramWindowTest {
protected:
    void SetUp() override
    {
        ProgramWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        withoutSecretService();
    }

    QString logText() const
    {
        QFile file(m_home.documents() + QStringLiteral("/log.txt"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Makes the window `size` and photographs it as `name`.
    QImage shootAt(const QSize &size, const QString &name)
    {
        run(QStringLiteral("xdotool"), { QStringLiteral("windowsize"), QStringLiteral("--sync"), QString::number(m_window),
                                           QString::number(size.width()), QString::number(size.height()) },
            m_env, 5000);
        EXPECT_TRUE(QTest::qWaitFor([&] { return (m_frame = windowGeometry(m_env, m_window)).size() == size; }, 5000));
        return shoot(name);
    }

    QString applications() const { return m_home.home() + QStringLiteral("/.local/share/applications"); }
};

struct NoMicrophoneCase {
    const char *name;
    PrivatePulseServer::Devices devices;
    const char *statusLine;
};

class NoMicrophoneWindow : public DesktopWordsWindow, public ::testing::WithParamInterface<NoMicrophoneCase> { };

// The listen action (auto listens through the microphone) on a computer whose sound server has no
// microphone: nothing is recorded, and the listen tab says what the server has instead.
TEST_P(NoMicrophoneWindow, ListeningSaysThereIsNoMicrophoneAndRecordsNothing)
{
    const NoMicrophoneCase &row = GetParam();
    PrivatePulseServer server(row.devices);
    ASSERT_TRUE(server.ready()) << "private pulseaudio did not start; see " << server.logPath();
    m_env.insert(QStringLiteral("PULSE_SERVER"), QString::fromStdString(server.address()));

    ASSERT_NE(startProgram({ QStringLiteral("--listen") }, QSize(1000, 700)), 0u) << output();
    const QString refused = QStringLiteral("microphone refused: ") + QString::fromUtf8(row.statusLine);
    ASSERT_TRUE(QTest::qWaitFor([&] { return logText().contains(refused); }, 15000)) << logText().toStdString();
    shootAt(QSize(1000, 700), QStringLiteral("app-no-microphone-%1-1000x700").arg(QLatin1String(row.name)));
    shootAt(QSize(720, 520), QStringLiteral("app-no-microphone-%1-720x520").arg(QLatin1String(row.name)));

    EXPECT_FALSE(logText().contains(QStringLiteral("start source="))) << "it recorded after all";
    EXPECT_TRUE(AttemptStore::load(m_home.documents() + QStringLiteral("/history.json")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Servers, NoMicrophoneWindow,
    ::testing::Values(NoMicrophoneCase { "speakers-only", PrivatePulseServer::Devices::speakersOnly,
                          "No microphone found: the sound server's only input is “Monitor of Null Output”, which "
                          "records what this computer plays. Choose Computer audio to identify that." },
        NoMicrophoneCase { "no-device", PrivatePulseServer::Devices::none,
            "No microphone found: the sound server has no input source (No such entity)" }),
    [](const auto &info) {
        QString name = QString::fromLatin1(info.param.name);
        return name.remove(QLatin1Char('-')).toStdString();
    });

// Docks and task managers find a window's entry by the name the window gives (its class and its
// desktop file name): the program installs its entry under that name, with its icon, and an entry
// left by an earlier version under another name is gone, the link scheme staying registered.
TEST_F(DesktopWordsWindow, TheWindowsNameFindsTheInstalledEntry)
{
    ASSERT_TRUE(QDir().mkpath(applications()));
    const QString former = applications() + QStringLiteral("/murvane-url-handler.desktop");
    {
        QFile entry(former);
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Murvane\nExec=/opt/old/murvane %u\n"
                    "MimeType=x-scheme-handler/murvane;audio/mpeg;\n");
    }
    ASSERT_NE(startProgram(), 0u) << output();
    const QString entryPath = applications() + QStringLiteral("/murvane.desktop");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(entryPath) && !QFileInfo::exists(former); }, 20000))
        << output();

    QByteArray classes;
    run(QStringLiteral("xprop"), { QStringLiteral("-id"), QString::number(m_window), QStringLiteral("WM_CLASS") }, m_env,
        5000, &classes);
    // WM_CLASS(STRING) = "murvane", "Murvane": the instance name is the entry's name.
    EXPECT_TRUE(classes.contains("\"murvane\"")) << classes.toStdString();
    QFile entry(entryPath);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    EXPECT_TRUE(text.contains("\nName=Murvane\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nIcon=murvane\n")) << text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(m_home.home() + QStringLiteral("/.local/share/icons/hicolor/scalable/apps/murvane.svg")));

    QByteArray handler;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            handler.clear();
            run(QStringLiteral("xdg-mime"),
                { QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/murvane") }, m_env,
                10000, &handler);
            return handler.trimmed() == "murvane.desktop";
        },
        20000))
        << handler.toStdString();
    QFile cache(applications() + QStringLiteral("/mimeinfo.cache"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return cache.exists(); }, 20000));
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    const QByteArray types = cache.readAll();
    EXPECT_TRUE(types.contains("audio/mpeg=murvane.desktop")) << types.toStdString();
    EXPECT_FALSE(types.contains("murvane-url-handler")) << types.toStdString();
}

// The video menu names the dialog it opens, and a sandboxed build's local-folder tab says what
// such a build can reach, in words of this computer.
TEST_F(DesktopWordsWindow, TheVideoMenuAndTheSandboxedNoteInTheirWords)
{
    m_env.insert(QStringLiteral("APP_SANDBOX_CONTAINER_ID"), QStringLiteral("test"));
    ASSERT_NE(startProgram({}, QSize(1000, 700)), 0u) << output();

    const auto dialogShown = [&] { return windowShown(QStringLiteral("Choose a video")); };
    // The video pill right of the source pill under the listen button; its first entry opens the
    // video dialog. A busy machine may draw the menu late: try again after Escape.
    bool opened = false;
    for (int attempt = 0; attempt < 4 && !opened; ++attempt) {
        pressKey(m_env, QStringLiteral("Escape"));
        clickAt(m_env, QPoint(m_frame.center().x() + 83, m_frame.top() + 278));
        if (attempt == 0)
            shoot(QStringLiteral("app-video-menu-1000x700"));
        else
            QTest::qWait(1000);
        clickAt(m_env, QPoint(m_frame.center().x() + 83, m_frame.top() + 317));
        opened = QTest::qWaitFor(dialogShown, 4000);
    }
    ASSERT_TRUE(opened) << "the menu's first entry opened no video dialog";
    pressKey(m_env, QStringLiteral("Escape"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogShown(); }, 5000));

    click(tabBarButton(3));
    shoot(QStringLiteral("app-local-folder-sandboxed-1000x700"));
    shootAt(QSize(720, 520), QStringLiteral("app-local-folder-sandboxed-720x520"));
}

} // namespace
