// The tray icon on a real tray host: Debian's trayer (an XEmbed tray) on an X server of the test's
// own, so the panel never shows in another test's screenshots.
#include "ShellTestSupport.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace ShellTest;

// An X server and a tray host of this test alone.
class PrivateDisplay {
public:
    PrivateDisplay()
    {
        for (int display = 300; display < 400; ++display) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display))
                || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
                continue;
            m_name = QStringLiteral(":%1").arg(display);
            m_x.start(QStringLiteral("Xvfb"), { m_name, QStringLiteral("-screen"), QStringLiteral("0"),
                                                 QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
            if (QTest::qWaitFor([&] { return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)); }, 10000))
                return;
            m_x.kill();
            m_x.waitForFinished();
        }
        m_name.clear();
    }
    ~PrivateDisplay()
    {
        stopTray();
        m_x.terminate();
        m_x.waitForFinished(5000);
    }
    QString name() const { return m_name; }
    bool startTray()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_name);
        m_tray.setProcessEnvironment(env);
        m_tray.start(QStringLiteral("trayer"), { QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                                   QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                                                   QStringLiteral("--width"), QStringLiteral("200"), QStringLiteral("--heighttype"),
                                                   QStringLiteral("pixel"), QStringLiteral("--height"), QStringLiteral("32") });
        return m_tray.waitForStarted(5000);
    }
    void stopTray()
    {
        if (m_tray.state() != QProcess::NotRunning) {
            m_tray.terminate();
            m_tray.waitForFinished(5000);
        }
    }

private:
    QString m_name;
    QProcess m_x;
    QProcess m_tray;
};

// The windows of the program that lie inside the tray's panel: x, y and size of each.
QList<QRect> trayIcons(const QProcessEnvironment &env)
{
    QByteArray tree;
    run(QStringLiteral("xwininfo"), { QStringLiteral("-root"), QStringLiteral("-tree") }, env, 5000, &tree);
    QList<QRect> icons;
    bool inPanel = false;
    static const QRegularExpression line(QStringLiteral("\\(\"murvane\" \"Murvane\"\\)\\s+(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"));
    for (const QByteArray &row : tree.split('\n')) {
        if (row.contains("(\"panel\" \"trayer\")"))
            inPanel = true;
        else if (row.contains("(\"trayer\" \"Trayer\")"))
            inPanel = false;
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(row));
        if (inPanel && match.hasMatch())
            icons.append(QRect(match.captured(3).toInt(), match.captured(4).toInt(), match.captured(1).toInt(),
                match.captured(2).toInt()));
    }
    return icons;
}

// Mapped windows of the program, any size.
int programWindows(const QProcessEnvironment &env)
{
    QByteArray out;
    run(QStringLiteral("xdotool"), { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                                       QStringLiteral("murvane") },
        env, 5000, &out);
    return int(out.trimmed().isEmpty() ? 0 : out.trimmed().split('\n').size());
}

TEST(Tray, KeyringTheCompanionMenuOpensFromTheTrayIcon)
{
    ensureApplication();
    PrivateDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "no X server could be started";
    ASSERT_TRUE(display.startTray());
    ProgramHome home;
    makeFolders(home);
    QProcessEnvironment env = home.environment(QUrl(QStringLiteral("http://127.0.0.1:9")));
    env.insert(QStringLiteral("DISPLAY"), display.name());

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(MURVANE_PROGRAM), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return trayIcons(env).size() == 1; }, 20000)) << app.readAll().toStdString();
    const QRect icon = trayIcons(env).first();
    EXPECT_LE(icon.width(), 64);

    // A right click on the icon opens its menu: one more window of the program.
    const int before = programWindows(env);
    run(QStringLiteral("xdotool"), { QStringLiteral("mousemove"), QString::number(icon.center().x()),
                                       QString::number(icon.center().y()), QStringLiteral("click"), QStringLiteral("3") },
        env, 5000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return programWindows(env) > before; }, 5000));
    QTest::qWait(300);
    const QString shots = QStringLiteral(MURVANE_BINARY_DIR "/screenshots");
    QDir().mkpath(shots);
    run(QStringLiteral("import"), { QStringLiteral("-window"), QStringLiteral("root"), shots + QStringLiteral("/tray-menu-light.png") },
        env, 10000);
    run(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("Escape") }, env, 5000);

    // The program keeps running while the tray holds it.
    EXPECT_EQ(app.state(), QProcess::Running);
    app.terminate();
    EXPECT_TRUE(app.waitForFinished(15000));
    EXPECT_EQ(app.exitCode(), 0);
}

} // namespace
