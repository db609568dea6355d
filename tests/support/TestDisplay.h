#pragma once

// Programs with a window on the test X servers, for the tests that look at what a window shows.
//
// - TestDisplay::environment(display): the environment that puts a program's window on `display`
//   (Qt on xcb, whatever the test run's own default).
// - TestDisplay::screenshotFile(name): build/screenshots/<name>.png, emptied, where every window
//   test leaves its pictures to be looked at.
// - TestDisplay::runToEnd(...): one run of a short program (a viewer that draws one state, saves a
//   picture and ends) with a time bound, and what it printed.
//
// The fixtures built on these: OnTestDisplay.h beside this file (a viewer on the test run's X
// server) and tests/shell/ProgramWindowTest.h (the whole program's window on an X server of the
// test's own, with the stand-in site).
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace TestDisplay {

// The test run's X server, empty outside scripts/with-services.sh.
inline QString shared()
{
    return qEnvironmentVariable("MURVANE_TEST_DISPLAY");
}

// `base` with a program's windows on `display`.
inline QProcessEnvironment environment(const QString &display,
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment())
{
    base.insert(QStringLiteral("DISPLAY"), display);
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return base;
}

// Where the picture `name` goes: build/screenshots/<name>.png. The folder is made and an older
// picture of that name removed, so a picture found there afterwards is this run's.
inline QString screenshotFile(const QString &name)
{
    const QString folder = QStringLiteral(MURVANE_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    QFile::remove(file);
    return file;
}

// A picture file in 32-bit RGB, which every pixel check reads alike; null when there is none.
inline QImage picture(const QString &file)
{
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// How one run of a program ended and what it printed.
struct Run {
    bool finished = false; // within the time bound
    int exitCode = -1;     // -1 when it did not finish or crashed
    QByteArray output;
    QByteArray errors;
};

// Runs `program` to its end, at most `timeoutMs` (then it is killed).
inline Run runToEnd(const QString &program, const QStringList &arguments, const QProcessEnvironment &env, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Run run;
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(1000);
    }
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    if (run.finished && process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}

} // namespace TestDisplay
