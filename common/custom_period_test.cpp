/*
 * Checks both custom period functions against a fixed mid-afternoon today. Dates and date texts
 * stay as they are and offsets become "yyyy-mm-dd" days. Bounds that are neither, or that reach
 * past the years 100..9999, fail unchanged.
 */
#include "custom_period.h"

#include <gtest/gtest.h>

#include "datetime.h"
#include "vbformat.h"

namespace sestral {
namespace {

using orvasta::Value;

TEST(CustomPeriod, ABoundIsADateOrADayOffsetWithinTheYearsOfADate) {
    const orvasta::DateTime today = makeDateTime(1997, 6, 11, 14, 30, 15);  // any moment of the day
    // These offsets land exactly on the last and first day a date can hold, and one day further in
    // either direction must fail.
    const std::int64_t toLastDay = dayNumber(makeDateTime(9999, 12, 31)) - dayNumber(today);
    const std::int64_t toFirstDay = dayNumber(makeDateTime(100, 1, 1)) - dayNumber(today);
    struct Case {
        const char* name;
        Value bound;
        bool ok;
        Value resolved;  // the bound afterwards
    };
    // Offsets count whole days from today's date whatever its time: -7 from 1997-06-11 14:30:15
    // gives 1997-06-04.
    const Case cases[] = {
        {"a date stays", Value(makeDateTime(1996, 1, 1, 8)), true, Value(makeDateTime(1996, 1, 1, 8))},
        {"a date text stays", Value("5/31/1997 18:00"), true, Value("5/31/1997 18:00")},
        {"days ago", Value("-7"), true, Value("1997-06-04")},
        {"a number", Value(-3), true, Value("1997-06-08")},
        {"today", Value(0), true, Value("1997-06-11")},
        {"the empty text is today", Value(""), true, Value("1997-06-11")},
        {"days ahead", Value(" 25 "), true, Value("1997-07-06")},
        {"the last day a date can hold", Value(toLastDay), true, Value("9999-12-31")},
        {"the first day a date can hold", Value(toFirstDay), true, Value("0100-01-01")},
        {"a day after the last", Value(toLastDay + 1), false, Value(toLastDay + 1)},
        {"a day before the first", Value(toFirstDay - 1), false, Value(toFirstDay - 1)},
        {"beyond 64 bits", Value("-8214980382016971061"), false, Value("-8214980382016971061")},
        {"neither", Value("abc"), false, Value("abc")},
        {"no such day, and no number", Value("1997-02-30"), false, Value("1997-02-30")},
        {"Null", Value::null(), false, Value::null()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on a copy, because the function rewrites the bound in place and a failed
        // case must show it unchanged.
        Value bound = c.bound;
        EXPECT_EQ(resolveCustomPeriodBound(bound, today), c.ok);
        EXPECT_EQ(bound, c.resolved);
    }
    // customPeriodDate reads dates only, so a number such as -7 gives nothing even though
    // resolveCustomPeriodBound accepts it.
    EXPECT_EQ(customPeriodDate(Value("1997-06-04")), makeDateTime(1997, 6, 4));
    EXPECT_EQ(customPeriodDate(Value(-7)), std::nullopt);
}

}  // namespace
}  // namespace sestral
