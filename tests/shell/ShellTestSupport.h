#pragma once

// Running the real program in a test: a home of its own, short helper programs with a bound, an
// X server of the test's own with a window manager, and what the window manager and the X tools
// tell about the program's windows. The fixture of the window tests, built on these, is in
// ProgramWindowTest.h.
#include "TestDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRect>
#include <QRegularExpression>
#include <QTest>
#include <QProcessEnvironment>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace ShellTest {

inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "murvane_shell_tests";
    static char *argv[] = { name, nullptr };
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// A home of its own for the program: settings, data, documents, its single-instance channel.
struct ProgramHome {
    QTemporaryDir root;
    QString home() const { return root.filePath(QStringLiteral("home")); }
    QString documents() const { return home() + QStringLiteral("/Documents"); }
    QString catalogue() const { return root.filePath(QStringLiteral("catalogue")); }
    QString runtime() const { return root.filePath(QStringLiteral("run")); }

    QProcessEnvironment environment(const QUrl &site) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The sound server of the run stays reachable from the program's own runtime folder.
        const QString pulse = env.value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/pulse/native");
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + pulse);
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), documents());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env = TestDisplay::environment(env.value(QStringLiteral("MURVANE_TEST_DISPLAY")), env);
        env.insert(QStringLiteral("MURVANE_SITE_URL"), site.toString());
        env.insert(QStringLiteral("MURVANE_CATALOGUE"), catalogue());
        env.insert(QStringLiteral("MURVANE_CATALOGUE_TOOL"), QStringLiteral(MURVANE_CATALOGUE_TOOL));
        return env;
    }
};

// Runs a short program to its end; its exit code, or -1 when it did not end in `ms`.
inline int run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env, int ms,
    QByteArray *output = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(ms)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// xdotool with `arguments` on the display of `env`, with a bound.
inline void xdotool(const QProcessEnvironment &env, const QStringList &arguments)
{
    run(QStringLiteral("xdotool"), arguments, env, 5000);
}

// The X ids of the shown windows whose name matches `name` (a regular expression).
inline QList<quint32> findWindows(const QProcessEnvironment &env, const QString &name)
{
    QByteArray out;
    run(QStringLiteral("xdotool"), { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name },
        env, 5000, &out);
    QList<quint32> windows;
    for (const QByteArray &id : out.trimmed().split('\n'))
        if (!id.isEmpty())
            windows.append(id.toUInt());
    return windows;
}

// The one shown window whose name matches `name`: its X id, 0 when there is none or more than one.
inline quint32 findWindow(const QProcessEnvironment &env, const QString &name)
{
    const QList<quint32> windows = findWindows(env, name);
    return windows.size() == 1 ? windows.first() : 0;
}

inline int windowCount(const QProcessEnvironment &env)
{
    return int(findWindows(env, QStringLiteral("^Murvane")).size());
}

// Makes the home's folders (the runtime folder owner-only, as the desktop makes it).
inline void makeFolders(const ProgramHome &home)
{
    for (const QString &folder : { home.documents(), home.home() + QStringLiteral("/.config"),
             home.home() + QStringLiteral("/.local/share") })
        QDir().mkpath(folder);
    QDir().mkpath(home.runtime());
    QFile::setPermissions(home.runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A connection of the test's own to an X server, for what the X tools do not tell reliably (where
// a framed window lies) or do not tell at all.
class XConnection {
public:
    explicit XConnection(const QString &display)
        : m_connection(xcb_connect(display.toUtf8().constData(), nullptr))
    {
    }
    ~XConnection() { xcb_disconnect(m_connection); }
    XConnection(const XConnection &) = delete;
    XConnection &operator=(const XConnection &) = delete;

    bool isValid() const { return !xcb_connection_has_error(m_connection); }
    xcb_connection_t *get() const { return m_connection; }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root; }

    // Whether the window and all its ancestors are mapped, so that it is seen and takes clicks.
    bool isViewable(xcb_window_t window) const
    {
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return viewable;
    }

    xcb_atom_t atom(const char *name) const
    {
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name);
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(m_connection, cookie, nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    // The values of a property of 32-bit items (windows, cardinals); empty when it is not set or
    // the window is gone.
    QList<quint32> property32(xcb_window_t window, const char *name) const
    {
        QList<quint32> values;
        const xcb_get_property_cookie_t cookie
            = xcb_get_property(m_connection, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64);
        xcb_get_property_reply_t *reply = xcb_get_property_reply(m_connection, cookie, nullptr);
        if (reply && reply->format == 32) {
            const auto *items = static_cast<const quint32 *>(xcb_get_property_value(reply));
            for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
                values.append(items[i]);
        }
        std::free(reply);
        return values;
    }

    // Where the window's own area lies on the screen: inside its frame, when a window manager has
    // framed it. Empty when the window is gone.
    QRect geometry(xcb_window_t window) const
    {
        xcb_get_geometry_reply_t *size
            = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        xcb_translate_coordinates_reply_t *place = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, root(), 0, 0), nullptr);
        const QRect area = size && place ? QRect(place->dst_x, place->dst_y, size->width, size->height) : QRect();
        std::free(size);
        std::free(place);
        return area;
    }

    // Whether a window manager has taken the display: the root window names its check window, and
    // that window, which goes with the window manager, names itself.
    bool hasWindowManager() const
    {
        const QList<quint32> check = property32(root(), "_NET_SUPPORTING_WM_CHECK");
        return !check.isEmpty() && property32(check.first(), "_NET_SUPPORTING_WM_CHECK") == check;
    }

private:
    xcb_connection_t *m_connection;
};

// An X server of this test alone, with the window manager of the test X servers (unless a test
// asks for a bare server) and, when asked, a tray host. The screen is larger than the largest
// window the tests make, so such a window stays whole on it inside its frame.
class PrivateDisplay {
public:
    enum class WindowManager { openbox, none };

    explicit PrivateDisplay(WindowManager windowManager = WindowManager::openbox)
    {
        // The server picks a free display itself and writes its number to its output: tests of
        // other runs on the same machine start their own servers at the same time, and a number
        // checked free first can be taken before this server claims it. Without -noreset the server
        // starts afresh whenever its last client hangs up, and a client connecting just then (the
        // program after the test's own probes) is turned away.
        m_x.start(QStringLiteral("Xvfb"), { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                             QStringLiteral("0"), QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                                             QStringLiteral("tcp"), QStringLiteral("-noreset") });
        // Blocking reads: a test fixture may make its display before the application object.
        QByteArray number;
        QElapsedTimer waited;
        waited.start();
        m_x.waitForStarted(5000);
        while (!number.contains('\n') && m_x.state() == QProcess::Running && waited.elapsed() < 10000) {
            m_x.waitForReadyRead(200);
            number += m_x.readAllStandardOutput();
        }
        if (!number.contains('\n') || m_x.state() != QProcess::Running) {
            m_error = QStringLiteral("no X server could be started: ") + QString::fromUtf8(m_x.readAllStandardError());
            m_x.kill();
            m_x.waitForFinished();
            return;
        }
        const QString name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        if (windowManager == WindowManager::none) {
            m_name = name;
            return;
        }

        // The window manager, which has taken the display once it names its check window.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name);
        m_wm.setProcessEnvironment(env);
        m_wm.setProcessChannelMode(QProcess::MergedChannels);
        m_wm.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable"), QStringLiteral("--config-file"),
                                                  QStringLiteral(MURVANE_SOURCE_DIR "/scripts/openbox-rc.xml") });
        const XConnection x(name);
        bool managed = false;
        waited.restart();
        while (x.isValid() && m_wm.waitForStarted(5000) && !(managed = x.hasWindowManager()) && waited.elapsed() < 10000)
            m_wm.waitForFinished(50);
        if (!managed) {
            m_error = QStringLiteral("the window manager did not take the X server: ") + QString::fromUtf8(m_wm.readAll());
            return;
        }
        m_name = name;
    }
    ~PrivateDisplay()
    {
        stopTray();
        // The window manager first: it is a client of the X server.
        for (QProcess *process : { &m_wm, &m_x }) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
                process->waitForFinished(1000);
            }
        }
    }
    // The display's name; empty when it could not be made, and error() says why.
    QString name() const { return m_name; }
    QString error() const { return m_error; }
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
    QString m_error;
    QProcess m_x;
    QProcess m_wm;
    QProcess m_tray;
};

// Sends `signal` to the program of `process` only. A process that has already ended has no id
// (0), and kill(0, ...) would signal the whole process group: the test run itself.
inline bool signalProgram(const QProcess &process, int signal)
{
    const qint64 pid = process.processId();
    return pid > 0 && ::kill(pid_t(pid), signal) == 0;
}

// Whether the process `pid` has a stream playing into the sound server of `env`.
inline bool playsSound(const QProcessEnvironment &env, qint64 pid)
{
    QByteArray out;
    run(QStringLiteral("pactl"), { QStringLiteral("list"), QStringLiteral("sink-inputs") }, env, 5000, &out);
    return QString::fromUtf8(out).contains(
        QRegularExpression(QStringLiteral("application.process.id = \"%1\"").arg(pid)));
}

// The program's main window on the display of `env`: its X id, 0 when none is mapped.
inline quint32 mainWindow(const QProcessEnvironment &env)
{
    return findWindow(env, QStringLiteral("^Murvane"));
}

inline QString windowName(const QProcessEnvironment &env, quint32 window)
{
    QByteArray out;
    run(QStringLiteral("xdotool"), { QStringLiteral("getwindowname"), QString::number(window) }, env, 5000, &out);
    return QString::fromUtf8(out.trimmed());
}

// Where the window's own area lies on the screen, inside the frame the window manager gave it
// (xdotool's geometry of a framed window counts the frame's offset twice).
inline QRect windowGeometry(const QProcessEnvironment &env, quint32 window)
{
    const XConnection x(env.value(QStringLiteral("DISPLAY")));
    return x.isValid() ? x.geometry(window) : QRect();
}

// A left click at a point of the screen, as a user's mouse makes it.
inline void clickAt(const QProcessEnvironment &env, QPoint point, int button = 1)
{
    xdotool(env, { QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()), QStringLiteral("click"),
                     QString::number(button) });
}

inline void pressKey(const QProcessEnvironment &env, const QString &key)
{
    xdotool(env, { QStringLiteral("key"), key });
}

// A picture of one window (0: the whole screen) into build/screenshots/<name>.png; the picture,
// empty on failure.
inline QImage screenshot(const QProcessEnvironment &env, quint32 window, const QString &name)
{
    const QString file = TestDisplay::screenshotFile(name);
    run(QStringLiteral("import"), { QStringLiteral("-window"), window ? QString::number(window) : QStringLiteral("root"), file },
        env, 15000);
    return QImage(file);
}

// The middle of the close button on the frame the window manager gave `window` (the rightmost
// button of the title bar, as the test X servers' window manager draws it); a null point while
// the window has no frame.
inline QPoint closeButton(const QProcessEnvironment &env, quint32 window)
{
    const XConnection x(env.value(QStringLiteral("DISPLAY")));
    if (!x.isValid())
        return {};
    // Left, right, top and bottom: the frame's border and title bar around the window's own area.
    const QList<quint32> extents = x.property32(window, "_NET_FRAME_EXTENTS");
    const QRect area = x.geometry(window);
    if (extents.size() != 4 || extents[2] == 0 || area.isEmpty())
        return {};
    return QPoint(area.right() + int(extents[1]) - 11, area.top() - int(extents[2]) / 2);
}

// Closes the window as a user does, with a click on the close button of its frame; false when
// it has no frame to click.
inline bool clickCloseButton(const QProcessEnvironment &env, quint32 window)
{
    const QPoint button = closeButton(env, window);
    if (button.isNull())
        return false;
    clickAt(env, button);
    return true;
}

} // namespace ShellTest
