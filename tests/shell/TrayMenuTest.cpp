// The tray icon on a real tray host: Debian's trayer (an XEmbed tray) on an X server of the test's
// own, so the panel never shows in another test's screenshots.
#include "ShellTestSupport.h"

#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace ShellTest;

// The windows of the program that lie inside the tray's panel: x, y and size of each.
QList<QRect> trayIcons(const QProcessEnvironment &env)
{
    QByteArray tree;
    run(QStringLiteral("xwininfo"), { QStringLiteral("-root"), QStringLiteral("-tree") }, env, 5000, &tree);
    QList<QRect> icons;
    // The tree is indented by depth: the panel holds the rows below it that are indented further.
    // (The window manager's frames put the program's own windows after the panel.)
    qsizetype panelDepth = -1;
    static const QRegularExpression line(QStringLiteral("\\(\"murvane\" \"Murvane\"\\)\\s+(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"));
    for (const QByteArray &row : tree.split('\n')) {
        qsizetype depth = 0;
        while (depth < row.size() && row[depth] == ' ')
            ++depth;
        if (depth == row.size())
            continue;
        if (panelDepth >= 0 && depth <= panelDepth)
            panelDepth = -1;
        if (row.contains("(\"panel\" \"trayer\")"))
            panelDepth = depth;
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(row));
        if (panelDepth >= 0 && match.hasMatch())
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
    ASSERT_FALSE(display.name().isEmpty()) << display.error().toStdString();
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

    // A right click on the icon opens its menu: one more window of the program. The icon may sit in
    // the panel a moment before it takes clicks, so a click that opened nothing is made again.
    const int before = programWindows(env);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            clickAt(env, icon.center(), 3);
            return QTest::qWaitFor([&] { return programWindows(env) > before; }, 1500);
        },
        20000))
        << "no menu opened from the tray icon:\n" << app.readAll().toStdString();
    QTest::qWait(300);
    const QString shots = QStringLiteral(MURVANE_BINARY_DIR "/screenshots");
    QDir().mkpath(shots);
    run(QStringLiteral("import"), { QStringLiteral("-window"), QStringLiteral("root"), shots + QStringLiteral("/tray-menu-light.png") },
        env, 10000);
    run(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("Escape") }, env, 5000);

    // With a tray host, closing the window leaves the program running in the tray; a later start
    // brings the window back.
    const quint32 window = mainWindow(env);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(clickCloseButton(env, window)) << "the window has no frame";
    ASSERT_TRUE(QTest::qWaitFor([&] { return mainWindow(env) == 0; }, 20000)) << "the close button did not hide the window";
    QTest::qWait(500);
    EXPECT_EQ(app.state(), QProcess::Running) << app.readAll().toStdString();
    EXPECT_EQ(run(QStringLiteral(MURVANE_PROGRAM), {}, env, 15000), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return mainWindow(env) != 0; }, 10000)) << "a later start did not show the window";

    // The program keeps running while the tray holds it.
    EXPECT_EQ(app.state(), QProcess::Running);
    app.terminate();
    EXPECT_TRUE(app.waitForFinished(15000));
    EXPECT_EQ(app.exitCode(), 0);
}

} // namespace
