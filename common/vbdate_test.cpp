/*
 * Checks DateDiff, DateAdd and DatePart against worked dates and the serial-day range at both
 * ends. Each interval is parsed from its text, so parseDateInterval is exercised as well. at() is
 * a short form of makeDateTime with the time defaulting to midnight.
 */
#include "vbdate.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace sestral {
namespace {

using orvasta::DateTime;

DateTime at(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
    return makeDateTime(y, m, d, h, n, s);
}

// Rows sit a second or an hour either side of a boundary, since dateDiff counts boundaries, not
// elapsed length. For "ww" from Saturday 1996-12-28 to Sunday 1997-01-05 with Sunday first, the
// week starts are 12-22 and 01-05. That is 14 days, so 2.
TEST(DateDiff, CountsBoundariesCrossed) {
    struct Case {
        const char* interval;
        DateTime a, b;
        int firstDay;
        std::int64_t expected;
    } cases[] = {
        {"d", at(1997, 4, 17, 23, 59, 59), at(1997, 4, 18), 1, 1},
        {"d", at(1997, 4, 17), at(1997, 4, 17, 23, 59, 59), 1, 0},
        {"y", at(1997, 4, 18), at(1997, 4, 17, 23, 59, 59), 1, -1},
        {"m", at(1997, 1, 31), at(1997, 2, 1), 1, 1},
        {"m", at(1997, 2, 1), at(1997, 2, 28, 23), 1, 0},
        {"m", at(1996, 12, 31, 23, 59, 59), at(1997, 1, 1), 1, 1},
        {"q", at(1996, 12, 31, 23, 59, 59), at(1997, 1, 1), 1, 1},
        {"q", at(1997, 1, 1), at(1997, 3, 31), 1, 0},
        {"yyyy", at(1996, 12, 31, 23, 59, 59), at(1997, 1, 1), 1, 1},
        {"yyyy", at(1997, 1, 1), at(1997, 12, 31), 1, 0},
        // Saturday 19 April to Sunday 20 April 1997.
        {"ww", at(1997, 4, 19, 23), at(1997, 4, 20), 1, 1},
        {"ww", at(1997, 4, 20), at(1997, 4, 26, 23), 1, 0},
        {"ww", at(1997, 4, 19), at(1997, 4, 20), 2, 0},
        {"ww", at(1997, 4, 20), at(1997, 4, 21), 2, 1},
        {"ww", at(1997, 4, 21), at(1997, 4, 20), 2, -1},
        {"ww", at(1996, 12, 28), at(1997, 1, 5), 1, 2},
        // "w" counts whole weeks of seven days.
        {"w", at(1997, 4, 17), at(1997, 4, 23, 23), 1, 0},
        {"w", at(1997, 4, 17, 23), at(1997, 4, 24), 1, 1},
        {"w", at(1997, 4, 24), at(1997, 4, 10), 1, -2},
        {"h", at(1997, 4, 17, 13, 59, 59), at(1997, 4, 17, 14), 1, 1},
        {"h", at(1997, 4, 17, 13), at(1997, 4, 17, 13, 59, 59), 1, 0},
        {"h", at(1969, 12, 31, 23, 30), at(1970, 1, 1, 1, 0), 1, 2},
        {"n", at(1997, 4, 17, 13, 59, 59), at(1997, 4, 17, 14), 1, 1},
        {"n", at(1969, 12, 31, 23, 59, 30), at(1969, 12, 31, 23, 58, 59), 1, -1},
        {"s", at(1997, 4, 17, 13, 59, 59), at(1997, 4, 17, 14), 1, 1},
    };
    for (const auto& c : cases) {
        auto interval = parseDateInterval(c.interval);
        ASSERT_TRUE(interval) << c.interval;
        EXPECT_EQ(dateDiff(*interval, c.a, c.b, c.firstDay), c.expected)
            << c.interval << " " << isoDateTimeText(c.a) << " -> " << isoDateTimeText(c.b) << " first " << c.firstDay;
    }
    EXPECT_FALSE(parseDateInterval("x"));
    EXPECT_EQ(parseDateInterval("YYYY"), DateInterval::Year);
    // 9 lies outside 0..7, so normalizeFirstDay throws before any week is counted.
    EXPECT_THROW(dateDiff(DateInterval::Week, at(1997, 1, 1), at(1997, 2, 1), 9), std::invalid_argument);
}

// Month-based steps clamp to the end of a shorter month, while "y", "d" and "w" move by days and
// "ww" by seven. The time of day is kept in every row, including the last, which crosses 1970.
TEST(DateAdd, MonthEndsClampAndTimeIsKept) {
    struct Case {
        const char* interval;
        std::int64_t n;
        DateTime from, expected;
    } cases[] = {
        {"m", 1, at(1997, 1, 31, 14, 5, 9), at(1997, 2, 28, 14, 5, 9)},
        {"m", 1, at(2000, 1, 31), at(2000, 2, 29)},
        {"m", -1, at(1997, 3, 31), at(1997, 2, 28)},
        {"m", -13, at(1997, 1, 15), at(1995, 12, 15)},
        {"m", 2, at(1997, 12, 31), at(1998, 2, 28)},
        {"q", 1, at(1997, 11, 30), at(1998, 2, 28)},
        {"yyyy", 1, at(2000, 2, 29), at(2001, 2, 28)},
        {"yyyy", 4, at(2000, 2, 29), at(2004, 2, 29)},
        {"d", -1, at(1997, 3, 1, 6), at(1997, 2, 28, 6)},
        {"y", 1, at(1997, 12, 31), at(1998, 1, 1)},
        {"w", 2, at(1997, 4, 17), at(1997, 4, 19)},
        {"ww", 1, at(1997, 4, 17), at(1997, 4, 24)},
        {"h", -25, at(1997, 4, 17, 0, 30), at(1997, 4, 15, 23, 30)},
        {"n", 90, at(1997, 4, 17, 23), at(1997, 4, 18, 0, 30)},
        {"s", -1, at(1970, 1, 1), at(1969, 12, 31, 23, 59, 59)},
    };
    for (const auto& c : cases) {
        // The parse result is dereferenced unchecked because every row uses a valid interval text.
        EXPECT_EQ(dateAdd(*parseDateInterval(c.interval), c.n, c.from), c.expected)
            << c.interval << " " << c.n << " from " << isoDateTimeText(c.from);
    }
}

TEST(DatePart, PartsOfADate) {
    const DateTime t = at(2000, 12, 31, 23, 5, 9);  // a Sunday, in a leap year
    EXPECT_EQ(datePart(DateInterval::Year, t), 2000);
    EXPECT_EQ(datePart(DateInterval::Quarter, t), 4);
    EXPECT_EQ(datePart(DateInterval::Month, t), 12);
    EXPECT_EQ(datePart(DateInterval::DayOfYear, t), 366);
    EXPECT_EQ(datePart(DateInterval::Day, t), 31);
    EXPECT_EQ(datePart(DateInterval::Weekday, t), 1);
    EXPECT_EQ(datePart(DateInterval::Weekday, t, 2), 7);
    // 1 January 2000 is a Saturday, so with Sunday first week 1 is that single day and 31 December
    // is in week (365 + 6) / 7 + 1 = 54. With Saturday first the offset is 0, which gives week 53.
    EXPECT_EQ(datePart(DateInterval::Week, t), 54);
    EXPECT_EQ(datePart(DateInterval::Week, t, 7), 53);
    EXPECT_EQ(datePart(DateInterval::Hour, t), 23);
    EXPECT_EQ(datePart(DateInterval::Minute, t), 5);
    EXPECT_EQ(datePart(DateInterval::Second, t), 9);
}

TEST(SerialDays, RangeOfDates) {
    EXPECT_EQ(toSerial(kZeroDate), 0.0);
    // 2958465.5 is noon on the last allowed day and -657434 is the first allowed day. One day
    // beyond either bound, or NaN, yields nothing.
    EXPECT_EQ(fromSerial(2958465.5), at(9999, 12, 31, 12));
    EXPECT_EQ(fromSerial(-657434), at(100, 1, 1));
    EXPECT_FALSE(fromSerial(2958466));
    EXPECT_FALSE(fromSerial(-657435));
    EXPECT_FALSE(fromSerial(std::numeric_limits<double>::quiet_NaN()));
}

}  // namespace
}  // namespace sestral
