/*
 * Checks the calendar conversions against known day counts and weekdays, including dates before
 * 1970, and checks isValidCivil against impossible days and hours.
 */
#include "datetime.h"

#include <gtest/gtest.h>

namespace sestral {
namespace {

TEST(DateTime, CivilRoundTripAcrossCenturiesAndLeapDays) {
    struct Case {
        int y, m, d;
        std::int64_t days;
        int weekday;
    } cases[] = {
        {1970, 1, 1, 0, 5},        {1899, 12, 30, -25569, 7}, {1900, 1, 1, -25567, 2},
        {2000, 2, 29, 11016, 3},   {1997, 5, 3, 9984, 7},     {2100, 3, 1, 47541, 2},
        {1600, 1, 1, -135140, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(daysFromCivil(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
        int y, m, d;
        civilFromDays(c.days, y, m, d);
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
        // 23:59:59 on each date checks that weekday follows the day and is not pushed over by the
        // seconds.
        EXPECT_EQ(weekday(makeDateTime(c.y, c.m, c.d, 23, 59, 59)), c.weekday) << c.y << "-" << c.m << "-" << c.d;
    }
}

TEST(DateTime, TimeOfDayOfDatesBefore1970) {
    // A time before 1970 has negative seconds; the floored day keeps the hour at 13 rather than
    // letting it go negative.
    CivilTime c = toCivil(makeDateTime(1900, 1, 1, 13, 5, 9));
    EXPECT_EQ(c.year, 1900);
    EXPECT_EQ(c.day, 1);
    EXPECT_EQ(c.hour, 13);
    EXPECT_EQ(c.minute, 5);
    EXPECT_EQ(c.second, 9);
}

TEST(DateTime, ValidityOfParts) {
    EXPECT_TRUE(isValidCivil({2000, 2, 29, 0, 0, 0}));
    // 1900 is divisible by 100 but not by 400, so it has no 29 February.
    EXPECT_FALSE(isValidCivil({1900, 2, 29, 0, 0, 0}));
    EXPECT_FALSE(isValidCivil({1997, 13, 1, 0, 0, 0}));
    EXPECT_FALSE(isValidCivil({1997, 4, 31, 0, 0, 0}));
    EXPECT_FALSE(isValidCivil({1997, 4, 30, 24, 0, 0}));
}

}  // namespace
}  // namespace sestral
