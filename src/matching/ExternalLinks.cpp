/*
 * Finds out whether the desktop has a handler for a link's scheme by running xdg-mime and blocking
 * until it answers.
 */
#include "ExternalLinks.h"

#include <QProcess>
#include <QRegularExpression>

namespace ExternalLinks {

bool canOpen(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // A scheme is letters, digits, "+", "-" and "."; anything else never reaches the query.
    static const QRegularExpression schemePattern(QStringLiteral("^[a-z][a-z0-9+.-]*$"));
    // A relative link has an empty scheme, which fails the pattern, so no process is started for
    // it.
    if (!schemePattern.match(scheme).hasMatch())
        return false;

    QProcess query;
    query.setProgram(QStringLiteral("xdg-mime"));
    query.setArguments({ QStringLiteral("query"), QStringLiteral("default"),
        QStringLiteral("x-scheme-handler/") + scheme });
    query.setStandardInputFile(QProcess::nullDevice());
    query.setProcessChannelMode(QProcess::SeparateChannels);
    query.start();
    if (!query.waitForStarted(kQueryTimeoutMs))
        return false;
    if (!query.waitForFinished(kQueryTimeoutMs)) {
        query.kill();
        // A short wait lets the killed process end before query is destroyed.
        query.waitForFinished(100);
        return false;
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return false;
    // A normal exit is not enough: empty output means that no handler was named.
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace ExternalLinks
