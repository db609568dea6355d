#include "AccountWiring.h"

#include "AppNotifier.h"
#include "ExternalMatches.h"
#include "Matcher.h"

#include <QPointer>

namespace AccountWiring {

void deliverExternalMatches(ExternalMatches *matches, AppNotifier *notifier, Matcher *matcher)
{
    const auto hand
        = [matches = QPointer<ExternalMatches>(matches), matcher = QPointer<Matcher>(matcher)] {
              if (!matches || !matcher)
                  return;
              for (const MatchInfo &info : matches->takePending())
                  matcher->addExternalMatch(info);
              // Only now, with the matches in the history, may their delivered files go.
              matches->removeDelivered();
          };
    QObject::connect(notifier, &AppNotifier::externalMatchArrived, matcher, hand);
    hand();
}

} // namespace AccountWiring
