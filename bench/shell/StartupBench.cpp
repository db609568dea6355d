// Start-up figures of the real program on an X server of its own: time from start to the first
// frame of the window, next to Qt's `qml` tool showing an empty window on the same machine, and
// the program's resident memory after start and after ten identifications of a file handed over
// by second starts. Prints figures; asserts nothing.
#include "Attempt.h"
#include "AttemptStore.h"
#include "ShellTestSupport.h"
#include "SyntheticMusic.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ShellTest;

namespace {

// Milliseconds from the start of `process` to the "first frame <epoch ms>" line it prints; -1 when
// none came within 60 s.
qint64 startToFirstFrame(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    process.start(program, arguments);
    QByteArray output;
    qint64 frame = -1;
    (void)QTest::qWaitFor(
        [&] {
            output += process.readAll();
            const qsizetype at = output.indexOf("first frame ");
            if (at < 0 || output.indexOf('\n', at) < 0)
                return process.state() == QProcess::NotRunning;
            frame = output.mid(at + 12, output.indexOf('\n', at) - at - 12).trimmed().toLongLong();
            return true;
        },
        60000);
    if (frame < 0)
        std::fprintf(stderr, "no first frame from %s:\n%s\n", qPrintable(program), output.constData());
    return frame < 0 ? -1 : frame - started;
}

void stop(QProcess &process)
{
    process.terminate();
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

// Resident memory of a process in MiB, from /proc.
double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

int finishedFileAttempts(const QString &history)
{
    int count = 0;
    for (const Attempt &attempt : AttemptStore::load(history))
        count += attempt.source == AudioSourceKind::file && !attempt.result.isListening() ? 1 : 0;
    return count;
}

struct Spread {
    qint64 median = -1, low = -1, high = -1;
};

Spread spread(std::vector<qint64> values)
{
    values.erase(std::remove(values.begin(), values.end(), qint64(-1)), values.end());
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return { values[values.size() / 2], values.front(), values.back() };
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int rounds = 5;
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--rounds")); at >= 0 && at + 1 < arguments.size())
        rounds = std::max(1, arguments.at(at + 1).toInt());

    PrivateDisplay display;
    if (display.name().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(display.error()));
        return 1;
    }
    QTemporaryDir scratch;
    const QString emptyWindow = scratch.filePath(QStringLiteral("empty.qml"));
    {
        QFile file(emptyWindow);
        file.open(QIODevice::WriteOnly);
        file.write("import QtQuick\n"
                   "Window {\n"
                   "    property bool reported: false\n"
                   "    width: 1000; height: 700; visible: true\n"
                   "    onFrameSwapped: if (!reported) { reported = true; console.log(\"first frame \" + Date.now()) }\n"
                   "}\n");
    }
    const QString qmlTool = QLibraryInfo::path(QLibraryInfo::BinariesPath) + QStringLiteral("/qml");

    // Both start in a home of their own, as a user's: the first start in a new home fills its
    // caches (the GL shader cache among them) and is shown apart; the rounds after it are counted.
    ProgramHome qmlHome;
    makeFolders(qmlHome);
    QProcessEnvironment plain = qmlHome.environment(QUrl(QStringLiteral("http://127.0.0.1:9")));
    plain.insert(QStringLiteral("DISPLAY"), display.name());
    ProgramHome startHome;
    makeFolders(startHome);
    QProcessEnvironment env = startHome.environment(QUrl(QStringLiteral("http://127.0.0.1:9")));
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("MURVANE_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    std::vector<qint64> qmlTimes, programTimes;
    std::vector<double> startMemory;
    for (int round = 0; round <= rounds; ++round) {
        QProcess qml;
        qml.setProcessEnvironment(plain);
        const qint64 qmlTime = startToFirstFrame(qml, qmlTool, { emptyWindow });
        stop(qml);

        QProcess program;
        program.setProcessEnvironment(env);
        const qint64 programTime = startToFirstFrame(program, QStringLiteral(MURVANE_PROGRAM), {});
        QTest::qWait(3000);
        const double memory = residentMiB(program.processId());
        stop(program);
        if (round == 0) {
            std::printf("first start in a new home: qml empty window %lld ms, murvane %lld ms\n",
                static_cast<long long>(qmlTime), static_cast<long long>(programTime));
            continue;
        }
        qmlTimes.push_back(qmlTime);
        programTimes.push_back(programTime);
        startMemory.push_back(memory);
        std::printf("round %d: qml empty window %lld ms, murvane %lld ms, murvane resident %.1f MiB\n", round,
            static_cast<long long>(qmlTime), static_cast<long long>(programTime), memory);
        std::fflush(stdout);
    }

    // Ten identifications: a 45 s song of the catalogue handed over ten times by second starts.
    const ProgramHome &home = startHome;
    const QString song = home.root.filePath(QStringLiteral("Harbour Lights.wav"));
    SyntheticMusic::writeWav(song.toStdString(), SyntheticMusic::make(11, 45.0));
    run(QStringLiteral(MURVANE_CATALOGUE_TOOL), { QStringLiteral("add"), song }, env, 60000);
    QProcess identifying;
    identifying.setProcessEnvironment(env);
    startToFirstFrame(identifying, QStringLiteral(MURVANE_PROGRAM), {});
    QTest::qWait(3000);
    const double afterStart = residentMiB(identifying.processId());
    const QString history = home.documents() + QStringLiteral("/history.json");
    int done = 0;
    for (int i = 1; i <= 10; ++i) {
        run(QStringLiteral(MURVANE_PROGRAM), { song }, env, 15000);
        if (!QTest::qWaitFor([&] { return finishedFileAttempts(history) >= i; }, 120000))
            break;
        done = i;
    }
    QTest::qWait(3000);
    const double afterTen = residentMiB(identifying.processId());
    stop(identifying);

    const Spread qml = spread(qmlTimes);
    const Spread murvane = spread(programTimes);
    std::printf("start to first frame, median (min-max) of %d: qml empty window %lld ms (%lld-%lld), murvane %lld ms "
                "(%lld-%lld), ratio %.2f\n",
        rounds, static_cast<long long>(qml.median), static_cast<long long>(qml.low), static_cast<long long>(qml.high),
        static_cast<long long>(murvane.median), static_cast<long long>(murvane.low),
        static_cast<long long>(murvane.high), qml.median > 0 ? double(murvane.median) / double(qml.median) : 0.0);
    std::printf("murvane resident memory: %.1f MiB after start, %.1f MiB after %d identifications\n", afterStart,
        afterTen, done);
    return 0;
}
