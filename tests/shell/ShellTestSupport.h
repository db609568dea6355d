#pragma once

// Running the real program in a test: a home of its own, short helper programs with a bound.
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
        env.insert(QStringLiteral("DISPLAY"), env.value(QStringLiteral("MURVANE_TEST_DISPLAY")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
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

inline int windowCount(const QProcessEnvironment &env)
{
    QByteArray out;
    run(QStringLiteral("xdotool"), { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                       QStringLiteral("^Murvane") },
        env, 5000, &out);
    return int(out.trimmed().isEmpty() ? 0 : out.trimmed().split('\n').size());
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

// An X server and a tray host of this test alone.
class PrivateDisplay {
public:
    PrivateDisplay()
    {
        // The server picks a free display itself and writes its number to its output: tests of
        // other runs on the same machine start their own servers at the same time, and a number
        // checked free first can be taken before this server claims it.
        m_x.start(QStringLiteral("Xvfb"), { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                             QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                             QStringLiteral("tcp") });
        // Blocking reads: a test fixture may make its display before the application object.
        QByteArray number;
        QElapsedTimer waited;
        waited.start();
        m_x.waitForStarted(5000);
        while (!number.contains('\n') && m_x.state() == QProcess::Running && waited.elapsed() < 10000) {
            m_x.waitForReadyRead(200);
            number += m_x.readAllStandardOutput();
        }
        if (number.contains('\n') && m_x.state() == QProcess::Running) {
            m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
            return;
        }
        m_x.kill();
        m_x.waitForFinished();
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
    QByteArray out;
    run(QStringLiteral("xdotool"), { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                       QStringLiteral("^Murvane") },
        env, 5000, &out);
    const QList<QByteArray> ids = out.trimmed().split('\n');
    return ids.size() == 1 ? ids.first().toUInt() : 0;
}

inline QString windowName(const QProcessEnvironment &env, quint32 window)
{
    QByteArray out;
    run(QStringLiteral("xdotool"), { QStringLiteral("getwindowname"), QString::number(window) }, env, 5000, &out);
    return QString::fromUtf8(out.trimmed());
}

// Where the window lies on the screen.
inline QRect windowGeometry(const QProcessEnvironment &env, quint32 window)
{
    QByteArray out;
    run(QStringLiteral("xdotool"), { QStringLiteral("getwindowgeometry"), QString::number(window) }, env, 5000, &out);
    static const QRegularExpression pattern(QStringLiteral("Position: (-?\\d+),(-?\\d+).*Geometry: (\\d+)x(\\d+)"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(out));
    if (!match.hasMatch())
        return {};
    return QRect(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt());
}

// A left click at a point of the screen, as a user's mouse makes it.
inline void clickAt(const QProcessEnvironment &env, QPoint point, int button = 1)
{
    run(QStringLiteral("xdotool"), { QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                                       QStringLiteral("click"), QString::number(button) },
        env, 5000);
}

inline void pressKey(const QProcessEnvironment &env, const QString &key)
{
    run(QStringLiteral("xdotool"), { QStringLiteral("key"), key }, env, 5000);
}

// A picture of one window into build/screenshots/<name>.png; the picture, empty on failure.
inline QImage screenshot(const QProcessEnvironment &env, quint32 window, const QString &name)
{
    const QString folder = QStringLiteral(MURVANE_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    QFile::remove(file);
    run(QStringLiteral("import"), { QStringLiteral("-window"), window ? QString::number(window) : QStringLiteral("root"), file },
        env, 15000);
    return QImage(file);
}

// What a window manager sends when the user clicks a window's close button.
inline bool closeWindow(const QString &display, quint32 window)
{
    xcb_connection_t *connection = xcb_connect(display.toUtf8().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const auto atom = [connection](const char *name) {
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(connection);
    xcb_disconnect(connection);
    return true;
}

} // namespace ShellTest
