/*
 * Joins two attempt lists by id and orders them by start time.
 */
#include "Attempt.h"

#include <QSet>
#include <algorithm>

QList<Attempt> Attempt::merged(const QList<Attempt> &local, const QList<Attempt> &server)
{
    QSet<QUuid> localIDs;
    for (const Attempt &attempt : local)
        localIDs.insert(attempt.id);

    QList<Attempt> all = local;
    for (const Attempt &attempt : server) {
        if (!localIDs.contains(attempt.id))
            all.append(attempt);
    }
    // Local attempts were placed first; an unstable sort could lose that order at equal times.
    std::stable_sort(all.begin(), all.end(),
        [](const Attempt &a, const Attempt &b) { return a.startedAt > b.startedAt; });
    return all;
}
