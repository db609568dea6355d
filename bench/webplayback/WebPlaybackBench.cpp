// Figures of the in-application Spotify device: how long the player page takes from start() to a
// ready device with the stand-in site's fake SDK, and what the device costs in resident memory
// (this process and the web engine's helper processes), which is why it starts only once Spotify
// is connected.
#include "DevSiteProcess.h"
#include "WebPlaybackDevice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <algorithm>
#include <unistd.h>

namespace {

// Memory of one process in MB, from /proc: resident (Rss) or its proportional share, which counts
// pages shared with other processes once across them (Pss); 0 when it cannot be read.
double memoryMB(const QString &pid, const QByteArray &key)
{
    // The kernel's sums over all mappings of the process. A process that has ended since it was
    // listed can't be opened and counts as 0.
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : rollup.readAll().split('\n')) {
        // The colon keeps "Pss" from matching longer keys such as "Pss_Anon". The value is in kB,
        // so "Rss: 20480 kB" gives 20.
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// The processes started from `root`, at any depth.
QStringList descendants(const QString &root)
{
    // One pass over /proc maps each parent to its children; the walk below then needs no further
    // reads.
    QHash<QString, QStringList> children;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The program name stands in parentheses and may itself hold spaces or parentheses, so
        // fields are counted from the last one. "12 (a b) S 7 ..." leaves "S 7 ...", where field 1
        // is the parent, 7.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children[QString::fromLatin1(fields.at(1))].append(pid);
    }
    // Goes down level by level: each child found is queued to have its own children looked up. The
    // root itself is not in the result.
    QStringList found;
    QStringList queue { root };
    while (!queue.isEmpty()) {
        for (const QString &child : children.value(queue.takeFirst())) {
            found.append(child);
            queue.append(child);
        }
    }
    return found;
}

// All sizes are in MB. The plain fields are resident memory, which counts a shared page in full
// for each process; the share fields divide such pages up, so only they can be added across
// processes.
struct Memory {
    double own = 0;
    double ownShare = 0;
    double helpers = 0;
    double helperShare = 0;
    int helperCount = 0;
};

// This process and its helpers, leaving out the stand-in site.
Memory memoryNow(qint64 sitePid)
{
    Memory memory;
    const QString self = QString::number(getpid());
    memory.own = memoryMB(self, "Rss");
    memory.ownShare = memoryMB(self, "Pss");
    // descendants() leaves out its root, so the site's own process is added by hand.
    const QStringList site = descendants(QString::number(sitePid)) << QString::number(sitePid);
    for (const QString &pid : descendants(self)) {
        if (site.contains(pid))
            continue;
        memory.helpers += memoryMB(pid, "Rss");
        memory.helperShare += memoryMB(pid, "Pss");
        ++memory.helperCount;
    }
    return memory;
}

// Must hand out the token of the session seeded in main(), or the site would not know the user.
QCoro::Task<std::optional<QString>> signedIn()
{
    co_return QStringLiteral("tok-1");
}

} // namespace

int main(int argc, char **argv)
{
    // Chromium refuses to run as root with its sandbox on. The variable has to be set before the
    // web engine starts.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before the application object and so removed after it is gone. HOME is changed
    // first, so that nothing started later picks up the user's own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    // Qt WebEngine needs shared OpenGL contexts, and the attribute only takes effect if set before
    // the application object is made.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);

    DevSiteProcess site(QJsonDocument::fromJson(R"({
      "users": [{"id": "u1", "spotifyConnected": true}],
      "sessions": [{"token": "tok-1", "user": "u1"}]
    })")
                            .object());
    if (!site.start()) {
        out << "the stand-in site did not start: " << site.errorString() << '\n';
        return 1;
    }
    qputenv("MURVANE_SITE_URL", site.baseUrl().toString().toUtf8());

    // Taken before the first device exists, as the base for the increase printed at the end.
    const Memory before = memoryNow(site.processId());
    out << "resident memory without the device: " << QString::number(before.own, 'f', 1) << " MB ("
        << before.helperCount << " helper processes)\n";

    constexpr int kRuns = 5;
    QList<double> loaded;
    QList<double> ready;
    Memory with;
    // A new device each round, destroyed at the end of it, so no run finds a device already
    // started.
    for (int run = 0; run < kRuns; ++run) {
        WebPlaybackDevice::Options options;
        options.site = site.baseUrl();
        options.sdk = site.baseUrl().resolved(QUrl(QStringLiteral("/devsite/spotify-player.js")));
        options.sessionToken = signedIn;
        WebPlaybackDevice device(options);
        QElapsedTimer clock;
        double loadedAt = -1;
        // Connected before start(), so the signal can't be missed. The time stays -1 if the page
        // has not reported by the time the device is ready.
        QObject::connect(&device, &WebPlaybackDevice::pageLoaded, [&] { loadedAt = clock.nsecsElapsed() / 1e6; });
        clock.start();
        device.start();
        // Runs the event loop while it waits, which the device needs to get anywhere. One run
        // without a device ID after 30 s ends the program with no figures.
        if (!QTest::qWaitFor([&] { return device.deviceID().has_value(); }, 30000)) {
            out << "run " << run + 1 << ": the device did not become ready\n";
            return 1;
        }
        ready.append(clock.nsecsElapsed() / 1e6);
        loaded.append(loadedAt);
        // Measured while the first device is still alive, and after its times were taken, so the
        // settling wait is in neither.
        if (run == 0) {
            QTest::qWait(500); // let the helper processes settle
            with = memoryNow(site.processId());
        }
    }
    // Each list is sorted by itself, so the two minimums may come from different runs. figures()
    // relies on the order: of five values, index 2 is the median.
    std::sort(loaded.begin(), loaded.end());
    std::sort(ready.begin(), ready.end());
    auto figures = [&](const char *what, const QList<double> &ms) {
        out << what << " (" << kRuns << " fresh devices, ms): min " << QString::number(ms.first(), 'f', 0)
            << ", median " << QString::number(ms.at(kRuns / 2), 'f', 0) << ", max "
            << QString::number(ms.last(), 'f', 0) << '\n';
    };
    figures("start() to page loaded", loaded);
    figures("start() to device ready", ready);
    auto mb = [](double value) { return QString::number(value, 'f', 1) + QStringLiteral(" MB"); };
    out << "resident memory with the device started: this process " << mb(with.own) << ", "
        << with.helperCount << " helper processes " << mb(with.helpers) << "\n";
    // Uses the shares because they can be summed. With 100 MB before, then 150 here and 90 in the
    // helpers, it prints 240 together and +140.
    out << "proportional share (Pss) without the device: " << mb(before.ownShare)
        << "; with it: this process " << mb(with.ownShare) << ", helpers " << mb(with.helperShare)
        << ", together " << mb(with.ownShare + with.helperShare) << " (+"
        << mb(with.ownShare + with.helperShare - before.ownShare) << ")\n";
    return 0;
}
