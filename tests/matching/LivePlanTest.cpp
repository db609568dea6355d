/*
 * Checks the schedule of a live recording: which stretches of audio are due for matching at a
 * given length, and which altered versions are tried on each. Window numbers connect the two
 * halves, since windowsDue hands them out and tries and variantIndexes derive their choice from
 * them.
 */
#include "LivePlan.h"

#include "DeepSearchVariant.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

QList<int> numbers(const QList<LivePlan::Window> &windows)
{
    QList<int> out;
    for (const auto &w : windows)
        out << w.number;
    return out;
}

// An index of 0 is a real variant, so only an empty try is plain. The index is not range-checked
// here.
QString describe(const LivePlan::Try &t)
{
    if (!t)
        return QStringLiteral("plain");
    return QString::fromStdString(DeepSearch::variants()[size_t(*t)].description());
}

} // namespace

// Windows 0 to 3 start at 0 and end at 5, 8, 10 and 12 s; later ones are 12 s long and end 3 s
// apart, so window 17 covers 42 to 54. The second argument is the first number not yet planned. At
// most the newest three are returned: at 60 s with 10 planned, 10 to 16 are dropped.
TEST(LivePlan, WindowsDue)
{
    const struct {
        double recorded;
        int planned;
        QList<int> due;
    } rows[] = {
        { 0, 0, {} },
        { 4.9, 0, {} },
        { 5, 0, { 0 } },
        { 7.99, 1, {} },
        { 8, 1, { 1 } },
        { 10, 0, { 0, 1, 2 } },
        { 12, 0, { 1, 2, 3 } },
        { 12, 2, { 2, 3 } },
        { 14.9, 4, {} },
        { 15, 4, { 4 } },
        { 60, 10, { 17, 18, 19 } },
        { 60, 20, {} },
        { 60, 25, {} },
        { std::numeric_limits<double>::quiet_NaN(), 0, {} },
        { -3, 0, {} },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.recorded << " s, " << row.planned << " planned");
        EXPECT_EQ(numbers(LivePlan::windowsDue(row.recorded, row.planned)), row.due);
    }
    EXPECT_EQ(LivePlan::windowsDue(5, 0), (QList<LivePlan::Window> { { 0, 0, 5 } }));
    EXPECT_EQ(LivePlan::windowsDue(15, 4), (QList<LivePlan::Window> { { 4, 3, 15 } }));
    EXPECT_EQ(LivePlan::windowsDue(60, 10),
        (QList<LivePlan::Window> { { 17, 42, 54 }, { 18, 45, 57 }, { 19, 48, 60 } }));
    EXPECT_EQ(LivePlan::windowsDue(12, 0),
        (QList<LivePlan::Window> { { 1, 0, 8 }, { 2, 0, 10 }, { 3, 0, 12 } }));
    EXPECT_EQ(LivePlan::windowsDue(1e300, 0).size(), 3) << "a huge value must not overflow";
}

// The pairs repeat every 16 windows: the first index is the window number rounded down to even,
// modulo 16, so 15 gives 14 and 20 gives 4. Odd windows have indexes too, yet tries leaves them
// plain, as it does the early windows 0 and 3.
TEST(LivePlan, TriesAndVariantIndexes)
{
    const struct {
        int window;
        QStringList tries;
    } rows[] = {
        { 0, { u"plain"_qs } },
        { 3, { u"plain"_qs } },
        { 5, { u"plain"_qs } },
        { 4, { u"plain"_qs, u"tempo ×1.12"_qs, u"tempo ×0.88"_qs } },
        { 6, { u"plain"_qs, u"tempo ×1.16"_qs, u"tempo ×0.84"_qs } },
        { 8, { u"plain"_qs, u"speed ×1.04"_qs, u"speed ×0.96"_qs } },
        { 14, { u"plain"_qs, u"speed ×1.16"_qs, u"speed ×0.84"_qs } },
        { 16, { u"plain"_qs, u"tempo ×1.04"_qs, u"tempo ×0.96"_qs } },
        { 20, { u"plain"_qs, u"tempo ×1.12"_qs, u"tempo ×0.88"_qs } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.window);
        QStringList tries;
        for (const auto &t : LivePlan::tries(row.window))
            tries << describe(t);
        EXPECT_EQ(tries, row.tries);
    }
    EXPECT_EQ(LivePlan::variantIndexes(4), (std::array<int, 2> { 4, 5 }));
    EXPECT_EQ(LivePlan::variantIndexes(5), (std::array<int, 2> { 4, 5 }));
    EXPECT_EQ(LivePlan::variantIndexes(15), (std::array<int, 2> { 14, 15 }));
    EXPECT_EQ(LivePlan::variantIndexes(16), (std::array<int, 2> { 0, 1 }));
    EXPECT_EQ(LivePlan::variantIndexes(1), (std::array<int, 2> { 0, 1 }));
}
