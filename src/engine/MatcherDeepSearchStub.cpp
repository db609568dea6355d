#include "AppLog.h"
#include "Matcher.h"

// Until the deep search pipeline is built, a hand-off is only written to the log.
void Matcher::deepSearch(const QUuid &attemptID)
{
    appLog(QStringLiteral("deep search requested for ") + uuidText(attemptID) + QStringLiteral(" (not available yet)"));
}
