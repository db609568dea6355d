/*
 * Moves matches that arrived from outside into the matcher with one lambda, which runs on each
 * notice and once directly, so matches already pending at the call do not wait for the next
 * notice.
 */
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
              const QList<ExternalMatches::Taken> taken = matches->takePending();
              if (taken.isEmpty())
                  return;
              for (const ExternalMatches::Taken &each : taken)
                  matcher->addExternalMatch(each.match, each.attemptID);
              // The delivered files are the matches' only copies until the history file holds them.
              matcher->whenHistorySaved([matches, taken] {
                  if (matches)
                      matches->removeDelivered(taken);
              });
          };
    QObject::connect(notifier, &AppNotifier::externalMatchArrived, matcher, hand);
    hand();
}

} // namespace AccountWiring
