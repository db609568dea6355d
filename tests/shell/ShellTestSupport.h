#pragma once

// Running the real program in a test: a home of its own, short helper programs with a bound.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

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

} // namespace ShellTest
