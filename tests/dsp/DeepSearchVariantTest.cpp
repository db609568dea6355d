/*
 * Pins the fixed list of deep-search variants: its size, order, descriptions and exact float
 * factors. Other tests pick variants by index and derive frame counts from the factors, so a
 * change here reaches them too.
 */
#include "DeepSearchVariant.h"

#include <gtest/gtest.h>

TEST(DeepSearchVariant, ListHoldsTheSixteenVariantsInIndexOrder)
{
    const struct {
        std::size_t index;
        const char *text;
    } cases[] = {
        { 0, "tempo \u00d71.04" }, { 1, "tempo \u00d70.96" }, { 2, "tempo \u00d71.08" },
        { 3, "tempo \u00d70.92" }, { 4, "tempo \u00d71.12" }, { 5, "tempo \u00d70.88" },
        { 6, "tempo \u00d71.16" }, { 7, "tempo \u00d70.84" }, { 8, "speed \u00d71.04" },
        { 9, "speed \u00d70.96" }, { 10, "speed \u00d71.08" }, { 11, "speed \u00d70.92" },
        { 12, "speed \u00d71.12" }, { 13, "speed \u00d70.88" }, { 14, "speed \u00d71.16" },
        { 15, "speed \u00d70.84" },
    };
    // Fatal, because the loop below indexes up to 15.
    ASSERT_EQ(DeepSearch::variants().size(), 16u);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(DeepSearch::variants()[c.index].description(), c.text);
    }
}

TEST(DeepSearchVariant, FactorsAreSinglePrecisionStepsOfFourHundredths)
{
    const auto &list = DeepSearch::variants();
    // Compared without tolerance: the factors must be the floats nearest to these decimals, not
    // sums that drifted by a bit.
    EXPECT_EQ(list[0].factor, 1.04f);
    EXPECT_EQ(list[7].factor, 0.84f);
    EXPECT_EQ(list[15].factor, list[7].factor);
    EXPECT_EQ(list[7].kind, DeepSearch::Variant::Kind::tempo);
    EXPECT_EQ(list[8].kind, DeepSearch::Variant::Kind::speed);
    // Rendering lengths are computed in double from this float: 441 000 / 1.04f truncates to 424 038.
    EXPECT_EQ(static_cast<long>(441000.0 / static_cast<double>(list[0].factor)), 424038);
    // 0.84f lies slightly below 0.84, so the quotient is about 525 000.016 and truncates to 525
    // 000; a float slightly above would give 524 999.
    EXPECT_EQ(static_cast<long>(441000.0 / static_cast<double>(list[15].factor)), 525000);
}
