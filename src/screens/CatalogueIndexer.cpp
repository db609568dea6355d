#include "CatalogueIndexer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Runs in the child between fork and exec: lowest CPU priority, idle scheduling, one core, idle
// disk priority. Each step is best effort.
void lowerPriority()
{
    (void)setpriority(PRIO_PROCESS, 0, 19);
    sched_param parameter {};
    (void)sched_setscheduler(0, SCHED_IDLE, &parameter);
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof(cpus), &cpus) == 0) {
        int last = -1;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &cpus))
                last = cpu;
        }
        if (last >= 0) {
            CPU_ZERO(&cpus);
            CPU_SET(last, &cpus);
            (void)sched_setaffinity(0, sizeof(cpus), &cpus);
        }
    }
#ifdef SYS_ioprio_set
    // IOPRIO_WHO_PROCESS, class IDLE (3) in the top bits.
    (void)syscall(SYS_ioprio_set, 1, 0, 3 << 13);
#endif
}

const QString kEllipsis = QStringLiteral("\u2026");

} // namespace

CatalogueIndexer::CatalogueIndexer(QString tool, QObject *parent)
    : QObject(parent)
    , m_tool(tool.isEmpty() ? findTool(QCoreApplication::applicationDirPath()) : std::move(tool))
{
    // Its per-file lines may come on either channel; both are read the same loose way.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.setChildProcessModifier(lowerPriority);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &CatalogueIndexer::readOutput);
    connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        readOutput();
        const int exitCode = status == QProcess::NormalExit ? code : -1;
        setStatusLine(finishedText(exitCode, m_added));
        emit changed();
        emit finished(exitCode);
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        setStatusLine(QString());
        emit changed();
        emit finished(-1);
    });
}

CatalogueIndexer::~CatalogueIndexer()
{
    if (m_process.state() != QProcess::NotRunning) {
        // The catalogue tool writes each track whole; stopping it between two is safe.
        m_process.terminate();
        if (!m_process.waitForFinished(2000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
}

QStringList CatalogueIndexer::folders(const QString &music, const QString &companionFolder, const QStringList &extra)
{
    QStringList out;
    QStringList seen;
    for (const QString &folder : QStringList { music, companionFolder } + extra) {
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            continue;
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (seen.contains(canonical))
            continue;
        seen.append(canonical);
        out.append(folder);
    }
    return out;
}

QString CatalogueIndexer::findTool(const QString &programDir)
{
    const QString configured = qEnvironmentVariable("MURVANE_CATALOGUE_TOOL");
    if (!configured.isEmpty())
        return configured;
    const QDir dir(programDir);
    for (const QString &candidate : { dir.filePath(QStringLiteral("murvane-catalogue")),
             dir.filePath(QStringLiteral("../../tools/murvane-catalogue/murvane-catalogue")) }) {
        if (QFileInfo(candidate).isExecutable())
            return QDir::cleanPath(candidate);
    }
    return QStandardPaths::findExecutable(QStringLiteral("murvane-catalogue"));
}

QString CatalogueIndexer::progressText(int added)
{
    if (added <= 0)
        return QStringLiteral("Indexing your music") + kEllipsis;
    return QStringLiteral("Indexing your music") + kEllipsis
        + QStringLiteral(" %1 %2 added").arg(added).arg(added == 1 ? QStringLiteral("song") : QStringLiteral("songs"));
}

QString CatalogueIndexer::finishedText(int exitCode, int added)
{
    Q_UNUSED(added)
    switch (exitCode) {
    case 0:
    case 1: // some files were no audio or could not be read: nothing to tell in the window
        return {};
    case 3:
        return QStringLiteral("Your music could not be indexed: the catalogue cannot be written.");
    default:
        return QStringLiteral("Your music could not be indexed.");
    }
}

void CatalogueIndexer::setStatusLine(const QString &line)
{
    m_statusLine = line;
}

void CatalogueIndexer::start(const QStringList &folders)
{
    if (isIndexing() || folders.isEmpty() || m_tool.isEmpty())
        return;
    m_added = 0;
    m_pending.clear();
    setStatusLine(progressText(0));
    QStringList arguments { QStringLiteral("add") };
    // Absolute paths: never taken for an option, whatever the folder is called.
    for (const QString &folder : folders)
        arguments.append(QFileInfo(folder).absoluteFilePath());
    m_process.start(m_tool, arguments);
    emit changed();
}

void CatalogueIndexer::readOutput()
{
    m_pending += m_process.readAllStandardOutput();
    bool grew = false;
    qsizetype newline;
    while ((newline = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(newline).trimmed();
        m_pending.remove(0, newline + 1);
        // Loosely: a line per added file begins with "added"; anything else is passed over.
        if (line.startsWith("added ")) {
            ++m_added;
            grew = true;
        }
    }
    if (grew) {
        setStatusLine(progressText(m_added));
        emit changed();
    }
}
