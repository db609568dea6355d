#include "DesktopLinks.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <memory>
#include <utility>

namespace DesktopLinks {

bool open(const QUrl &url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

void handOff(const QUrl &url, std::function<void(bool opened)> done, std::chrono::milliseconds window)
{
    // Called at most once, whichever of the opener's end, its failure to start and the end of the
    // window comes first.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    auto tell = [answer](bool opened) {
        if (const auto once = std::exchange(*answer, nullptr))
            once(opened);
    };
    if (!url.isValid() || url.scheme().isEmpty()) {
        QTimer::singleShot(0, [tell] { tell(false); });
        return;
    }
    // No parent: the process object lives until the opener ends, so that a handler running in the
    // foreground is never killed with it (not even when this program quits first).
    auto *process = new QProcess;
    process->setProgram(QStringLiteral("xdg-open"));
    process->setArguments({ url.toString(QUrl::FullyEncoded) });
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, [process, tell](int code, QProcess::ExitStatus status) {
        tell(status == QProcess::NormalExit && code == 0);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, tell](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        tell(false);
        process->deleteLater();
    });
    QTimer::singleShot(window, process, [tell] { tell(true); });
    process->start();
}

bool canOpen(const QString &scheme)
{
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*$"));
    if (!valid.match(scheme).hasMatch())
        return false;
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme.toLower()});
    if (!query.waitForStarted(5000))
        return false;
    if (!query.waitForFinished(10000)) {
        query.kill();
        query.waitForFinished(1000);
        return false;
    }
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0
        && !query.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace DesktopLinks
