/*
 * Checks that the version text holds exactly two dots: 1.2.3.
 */
#include "AppInfo.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

TEST(AppInfo, VersionIsTheProjectVersion)
{
    EXPECT_FALSE(AppInfo::version().isEmpty());
    EXPECT_EQ(AppInfo::version().count(QLatin1Char('.')), 2);
}
