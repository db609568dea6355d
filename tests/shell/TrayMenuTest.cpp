// The tray icon on a real tray host: Debian's trayer (an XEmbed tray) on an X server of the test's
// own, so the panel never shows in another test's screenshots.
#include "ShellTestSupport.h"

#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace ShellTest;

// The tray's panel and the program's windows in it, with where each lies on the screen.
struct TrayPanel {
    QRect area;
    struct Icon {
        quint32 window = 0;
        QRect area;
    };
    QList<Icon> icons;
};

TrayPanel trayPanel(const QProcessEnvironment &env)
{
    QByteArray tree;
    run(QStringLiteral("xwininfo"), { QStringLiteral("-root"), QStringLiteral("-tree") }, env, 5000, &tree);
    TrayPanel panel;
    // The tree is indented by depth: the panel holds the rows below it that are indented further.
    // (The window manager's frames put the program's own windows after the panel.)
    qsizetype panelDepth = -1;
    static const QRegularExpression line(
        QStringLiteral("^\\s*(0x[0-9a-f]+) .*\\(\"(\\w+)\" \"\\w+\"\\)\\s+(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"));
    for (const QByteArray &row : tree.split('\n')) {
        qsizetype depth = 0;
        while (depth < row.size() && row[depth] == ' ')
            ++depth;
        if (depth == row.size())
            continue;
        if (panelDepth >= 0 && depth <= panelDepth)
            panelDepth = -1;
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(row));
        if (!match.hasMatch())
            continue;
        const QRect area(match.captured(5).toInt(), match.captured(6).toInt(), match.captured(3).toInt(), match.captured(4).toInt());
        if (row.contains("(\"panel\" \"trayer\")")) {
            panelDepth = depth;
            panel.area = area;
        } else if (panelDepth >= 0 && match.captured(2) == QLatin1String("murvane")) {
            panel.icons.append({ match.captured(1).toUInt(nullptr, 16), area });
        }
    }
    return panel;
}

// The program's menus on screen: shown popups of the program (windows that the window manager does
// not frame) as tall as a menu of a few entries; a tooltip of the icon is smaller.
int programMenus(const QString &display)
{
    const XConnection x(display);
    if (!x.isValid())
        return -1;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), x.root()), nullptr);
    if (!tree)
        return -1;
    int menus = 0;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_window_attributes_reply_t *attributes
            = xcb_get_window_attributes_reply(x.get(), xcb_get_window_attributes(x.get(), children[i]), nullptr);
        const bool popup = attributes && attributes->override_redirect && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!popup || x.geometry(children[i]).height() < 60)
            continue;
        xcb_get_property_reply_t *wmClass = xcb_get_property_reply(x.get(),
            xcb_get_property(x.get(), 0, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
        if (wmClass && QByteArray(static_cast<const char *>(xcb_get_property_value(wmClass)),
                           xcb_get_property_value_length(wmClass)).startsWith("murvane"))
            ++menus;
        std::free(wmClass);
    }
    std::free(tree);
    return menus;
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
    // The icon takes clicks once the tray has embedded, placed and shown it: until the tray has
    // laid it out it is seen at a corner of the panel, partly outside it, and then moves.
    TrayPanel::Icon icon;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const TrayPanel panel = trayPanel(env);
            icon = panel.icons.size() == 1 ? panel.icons.first() : TrayPanel::Icon {};
            return icon.window && panel.area.contains(icon.area) && XConnection(display.name()).isViewable(icon.window);
        },
        20000))
        << app.readAll().toStdString();
    EXPECT_LE(icon.area.width(), 64);

    // A right click on the icon opens its menu.
    clickAt(env, icon.area.center(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return programMenus(display.name()) == 1; }, 20000))
        << "no menu opened from the tray icon:\n" << app.readAll().toStdString();
    QTest::qWait(300);
    screenshot(env, 0, QStringLiteral("tray-menu-light"));
    run(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("Escape") }, env, 5000);
    // A click while the menu is still open would only close the menu.
    ASSERT_TRUE(QTest::qWaitFor([&] { return programMenus(display.name()) == 0; }, 20000)) << "Escape did not close the menu";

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
