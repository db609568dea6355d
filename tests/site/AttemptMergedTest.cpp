/*
 * Checks how Attempt::merged combines a local list with a server list. The helpers build attempts
 * from a small number, a start time and a label, and turn the merged list back into number:label
 * strings. One string list thus shows the order, the duplicates and which copy survived.
 */
#include "Attempt.h"

#include <gtest/gtest.h>

namespace {

Attempt attempt(int idNumber, const char *started, const char *displayName = nullptr)
{
    Attempt a;
    // The number fills the last group as twelve zero-padded decimal digits, which QUuid reads as
    // hex. describe() prints the last byte, so 7 comes back as 7, but 10 would come back as 16:
    // keep the numbers below 10.
    a.id = QUuid(
        QStringLiteral("00000000-0000-0000-0000-%1").arg(idNumber, 12, 10, QLatin1Char('0')));
    a.startedAt = QDateTime::fromString(QString::fromLatin1(started), Qt::ISODate);
    a.result = Attempt::Result::noMatch();
    if (displayName)
        a.displayName = QString::fromLatin1(displayName);
    return a;
}

QStringList describe(const QList<Attempt> &list)
{
    QStringList out;
    for (const Attempt &a : list)
        out.append(
            QString::number(a.id.data4[7]) + QLatin1Char(':') + a.displayName.value_or(QString()));
    return out;
}

} // namespace

TEST(AttemptMerged, LocalWinsServerOnlyAppendedNewestFirstStable)
{
    struct Case {
        const char *name;
        QList<Attempt> local;
        QList<Attempt> server;
        QStringList expected;
    };
    // In the last case neither server entry has a local twin, so both entries numbered 2 stay, in
    // their given order. Their start on 3 January puts them ahead of 1:b (2 January) and 1:a (1
    // January).
    const Case cases[] = {
        { "empty server",
            { attempt(1, "2026-01-01T10:00:00Z", "l"), attempt(2, "2026-01-02T10:00:00Z", "l") },
            {}, { "2:l", "1:l" } },
        { "empty local", {},
            { attempt(1, "2026-01-01T10:00:00Z", "s"), attempt(2, "2026-01-03T10:00:00Z", "s") },
            { "2:s", "1:s" } },
        { "in both: once, as the local copy", { attempt(1, "2026-01-01T10:00:00Z", "local") },
            { attempt(1, "2026-01-01T10:00:00Z", "server"),
                attempt(3, "2026-01-05T10:00:00Z", "s") },
            { "3:s", "1:local" } },
        { "equal start times: local first", { attempt(1, "2026-01-01T10:00:00Z", "l") },
            { attempt(2, "2026-01-01T10:00:00Z", "s") }, { "1:l", "2:s" } },
        { "equal times keep order within each list",
            { attempt(5, "2026-01-01T10:00:00Z", "l"), attempt(4, "2026-01-01T10:00:00Z", "l") },
            { attempt(7, "2026-01-01T10:00:00Z", "s"), attempt(6, "2026-01-01T10:00:00Z", "s") },
            { "5:l", "4:l", "7:s", "6:s" } },
        { "duplicates inside one list are kept",
            { attempt(1, "2026-01-01T10:00:00Z", "a"), attempt(1, "2026-01-02T10:00:00Z", "b") },
            { attempt(2, "2026-01-03T10:00:00Z", "s"), attempt(2, "2026-01-03T10:00:00Z", "t") },
            { "2:s", "2:t", "1:b", "1:a" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(Attempt::merged(c.local, c.server)), c.expected);
    }
}
