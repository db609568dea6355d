/*
 * Records the request before announcing it, so listeners find it already pending.
 */
#include "StartListeningIntent.h"

#include "AppNotifier.h"
#include "ListenRequest.h"

void StartListeningIntent::perform(AppNotifier *notifier) const
{
    ListenRequest::setPending(true);
    if (notifier)
        emit notifier->listenRequested();
}
