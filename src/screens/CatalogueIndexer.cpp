#include "CatalogueIndexer.h"

#include "AppLog.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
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

// The whole lines that arrived in `pending`, trimmed; a line still in pieces stays there.
QList<QByteArray> takeLines(QByteArray &pending)
{
    QList<QByteArray> lines;
    qsizetype newline;
    while ((newline = pending.indexOf('\n')) >= 0) {
        lines.append(pending.left(newline).trimmed());
        pending.remove(0, newline + 1);
    }
    return lines;
}

QString countOf(int n, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

} // namespace

CatalogueIndexer::CatalogueIndexer(QString tool, QObject *parent)
    : QObject(parent)
    , m_tool(tool.isEmpty() ? findTool(QCoreApplication::applicationDirPath()) : std::move(tool))
{
    // Events on standard output, messages for people on standard error, each read on its own.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.setChildProcessModifier(lowerPriority);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &CatalogueIndexer::readOutput);
    connect(&m_process, &QProcess::readyReadStandardError, this, &CatalogueIndexer::readMessages);
    connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        readOutput();
        readMessages();
        const int exitCode = status == QProcess::NormalExit ? code : -1;
        setStatusLine(finishedText(exitCode, m_tally));
        appLog(QStringLiteral("catalogue: ") + m_statusLine);
        // A result that went well goes after a while (a rebuild's once the window was active that
        // long); a failure stays until the next run.
        if (exitCode == 0 || exitCode == 1) {
            m_holdUntilSeen = m_tally.rebuild != Rebuild::none;
            holdResult();
        }
        emit changed();
        emit finished(exitCode);
        // Asked while this run went on: once more, unless this run made the catalogue again (the
        // requests that asked saw the damaged one).
        if (m_runAgain) {
            m_runAgain = false;
            if (m_tally.rebuild == Rebuild::none)
                rebuildDamaged();
        }
    });
    m_resultTimer.setSingleShot(true);
    connect(&m_resultTimer, &QTimer::timeout, this, [this] {
        if (isIndexing() || (m_holdUntilSeen && !m_windowActive))
            return;
        m_holdUntilSeen = false;
        setStatusLine(QString());
        emit changed();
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

QString CatalogueIndexer::progressText(const Tally &tally)
{
    QString line = tally.rebuild == Rebuild::damaged ? QStringLiteral("Rebuilding the damaged catalogue")
        : tally.rebuild == Rebuild::outdated      ? QStringLiteral("Rebuilding the catalogue")
                                                  : QStringLiteral("Indexing your music");
    line += kEllipsis;
    if (tally.found >= 0)
        line += QStringLiteral(" %1 of %2").arg(tally.done).arg(countOf(tally.found, "file", "files"));
    return line;
}

QString CatalogueIndexer::finishedText(int exitCode, const Tally &tally)
{
    switch (exitCode) {
    case 0:
    case 1: // some files could not be read: the result says how many
        break;
    case 3:
        return QStringLiteral("Your music could not be indexed: the catalogue cannot be written.");
    default:
        return QStringLiteral("Your music could not be indexed.");
    }
    // The first count names what it counts: "10 songs added, 2 re-indexed, 1 removed".
    QStringList parts;
    auto part = [&](int n, const char *one, const char *many, const QString &what) {
        if (n <= 0)
            return;
        parts.append(parts.isEmpty() ? countOf(n, one, many) + QLatin1Char(' ') + what : QStringLiteral("%1 %2").arg(n).arg(what));
    };
    part(tally.added, "song", "songs", QStringLiteral("added"));
    part(tally.updated, "song", "songs", QStringLiteral("re-indexed"));
    part(tally.removed, "song", "songs", QStringLiteral("removed"));
    part(tally.skipped, "file", "files", QStringLiteral("could not be read"));
    const QString result = parts.isEmpty() ? QStringLiteral("no changes") : parts.join(QStringLiteral(", "));
    switch (tally.rebuild) {
    case Rebuild::damaged:
        return QStringLiteral("The catalogue was damaged; it was kept aside and rebuilt from its files: ") + result;
    case Rebuild::outdated:
        return QStringLiteral("The catalogue was made by an older version; it was kept aside and rebuilt from its files: ") + result;
    case Rebuild::none:
        break;
    }
    if (parts.isEmpty())
        return QStringLiteral("Your music is up to date");
    return result;
}

bool CatalogueIndexer::count(const QByteArray &line, Tally &tally)
{
    const QJsonObject event = QJsonDocument::fromJson(line).object();
    const QString name = event.value(QStringLiteral("event")).toString();
    if (name == QStringLiteral("reading")) {
        if (!event.value(QStringLiteral("files")).isDouble())
            return false;
        tally.found = event.value(QStringLiteral("files")).toInt();
        return true;
    }
    if (name == QStringLiteral("added") || name == QStringLiteral("updated")) {
        ++(name == QStringLiteral("added") ? tally.added : tally.updated);
        ++tally.done;
        return true;
    }
    if (name == QStringLiteral("skipped")) {
        ++tally.skipped;
        // One named before the run (a listed file gone) is none of the files read.
        if (event.value(QStringLiteral("read")).toBool(true))
            ++tally.done;
        return true;
    }
    if (name == QStringLiteral("removed")) {
        ++tally.removed;
        return true;
    }
    if (name == QStringLiteral("rebuilding")) {
        // "damaged", or "asked" for a rebuild the window asked for because a match found damage.
        tally.rebuild = event.value(QStringLiteral("reason")).toString() == QStringLiteral("outdated") ? Rebuild::outdated
                                                                                                     : Rebuild::damaged;
        return true;
    }
    return false;
}

void CatalogueIndexer::readMessages()
{
    m_pendingMessages += m_process.readAllStandardError();
    // The tool writes names escaped: one line is one message.
    for (const QByteArray &line : takeLines(m_pendingMessages))
        if (!line.isEmpty())
            appLog(QString::fromUtf8(line));
}

void CatalogueIndexer::rebuildDamaged()
{
    if (m_tool.isEmpty())
        return;
    const auto now = std::chrono::steady_clock::now();
    if (isIndexing()) {
        // The run may have checked the catalogue before it was damaged: one more after it.
        m_runAgain = true;
        return;
    }
    if (m_lastRebuildAsked && now - *m_lastRebuildAsked < kRebuildPause)
        return;
    m_lastRebuildAsked = now;
    appLog(QStringLiteral("catalogue: a match found the catalogue damaged; keeping it aside and rebuilding it"));
    if (!m_folders.isEmpty()) {
        start(m_folders);
        return;
    }
    m_tally = Tally {};
    m_tally.rebuild = Rebuild::damaged;
    run({ QStringLiteral("rebuild"), QStringLiteral("--json") });
}

void CatalogueIndexer::setWindowActive(bool active)
{
    if (m_windowActive == active)
        return;
    m_windowActive = active;
    if (m_holdUntilSeen && !isIndexing())
        holdResult();
}

void CatalogueIndexer::holdResult()
{
    // A note to be seen counts its time only while the window is active, from the start each time.
    if (m_holdUntilSeen && !m_windowActive)
        m_resultTimer.stop();
    else
        m_resultTimer.start(m_resultShown);
}

void CatalogueIndexer::setStatusLine(const QString &line)
{
    m_statusLine = line;
}

void CatalogueIndexer::start(const QStringList &folders)
{
    if (isIndexing() || folders.isEmpty() || m_tool.isEmpty())
        return;
    m_folders = folders;
    m_tally = Tally {};
    // Tracks of files gone from these folders leave the catalogue; those of other files stay.
    QStringList arguments { QStringLiteral("add"), QStringLiteral("--remove-missing"), QStringLiteral("--json") };
    // Absolute paths: never taken for an option, whatever the folder is called.
    for (const QString &folder : folders)
        arguments.append(QFileInfo(folder).absoluteFilePath());
    run(arguments);
}

void CatalogueIndexer::run(const QStringList &arguments)
{
    m_pending.clear();
    m_pendingMessages.clear();
    m_resultTimer.stop();
    m_holdUntilSeen = false;
    setStatusLine(progressText(m_tally));
    m_process.start(m_tool, arguments);
    emit changed();
}

void CatalogueIndexer::readOutput()
{
    m_pending += m_process.readAllStandardOutput();
    bool grew = false;
    for (const QByteArray &line : takeLines(m_pending))
        grew = count(line, m_tally) || grew;
    if (grew) {
        setStatusLine(progressText(m_tally));
        emit changed();
    }
}
