/*
 * Tests the VB-style formatting and conversion functions: number patterns, date patterns and named
 * formats, the general text of each Value kind, strict parsing of text into numbers, conversion to
 * dates through serial days, and the ordering of values. Most tests run a table of cases through
 * one function and stream the input and pattern with each failure, so a failing row names itself.
 * Serial day 0 is 1899-12-30: Value() converts to that date, and 35537 is 1997-04-17. The locale
 * test changes the process-wide LC_NUMERIC and puts it back before it ends.
 */
#include "vbformat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "datetime.h"
#include "vbdate.h"

namespace sestral {
namespace {

using orvasta::DateTime;

// Sections split by semicolons are positive;negative;zero, and an empty negative section falls
// back to the first ("0;;\"zero\"" gives -3). Halves round away from zero (2.5 gives 3, -2.5 gives
// -3), even for 1.005 and 2.675, whose doubles lie just below the half. A result that rounds to
// zero loses its minus sign (-0.004 by "0.00" gives 0.00). A "#" digit shows nothing for zero, and
// each comma right after the digits divides by 1000 (1234567 by "0,,.0" gives 1.2). E+ always
// writes the exponent's sign; E- writes only a minus.
TEST(VbFormatNumber, PatternsRoundingAndSigns) {
    struct Case {
        double value;
        const char* fmt;
        const char* expected;
    } cases[] = {
        {1234567, "#,##0", "1,234,567"},
        {0, "#,##0", "0"},
        {999, "#,##0", "999"},
        {-1234.5, "#,##0", "-1,235"},
        {0, "#,###", ""},
        {0.4, "#,###", ""},
        {1234.5, "#,###", "1,235"},
        {1234.56, "#,###.0", "1,234.6"},
        {0.25, "#,###.0", ".3"},
        {999.95, "#,##0.0", "1,000.0"},
        {1.005, "#,##0.00", "1.01"},
        {2.675, "0.00", "2.68"},
        {-0.004, "0.00", "0.00"},
        {-0.4, "0", "0"},
        {2.5, "0", "3"},
        {-2.5, "0", "-3"},
        {0.1234, "0.0%", "12.3%"},
        {0.0005, "0.0%", "0.1%"},
        {12.5, "0.###", "12.5"},
        {12, "0.###", "12."},
        {33.3333333, "0.###", "33.333"},
        {0.0004, "0.###", "0."},
        {5, "#.##", "5."},
        {1.5, "0.0#", "1.5"},
        {1, "0.0#", "1.0"},
        {5, "0#", "05"},
        {0, "0#", "00"},
        {23, "0#", "23"},
        {123, "0#", "123"},
        {7, "000", "007"},
        {1234, "000", "1234"},
        {-7, "000", "-007"},
        {1234567, "#,##0,", "1,235"},
        {1234567, "0,,.0", "1.2"},
        {100000000, "##0,,", "100"},
        {1234, "00-00", "12-34"},
        {42, "\"n=\"0 \\h", "n=42 h"},
        {1234, "$#,##0.00;($#,##0.00)", "$1,234.00"},
        {-1234, "$#,##0.00;($#,##0.00)", "($1,234.00)"},
        {0, "0;-0;\"zero\"", "zero"},
        {-3, "0;;\"zero\"", "-3"},
        {12345, "0.00E+00", "1.23E+04"},
        {0.000123, "0.00E+00", "1.23E-04"},
        {0.000123, "0.00e-00", "1.23e-04"},
        {12345, "0.00E-00", "1.23E04"},
        {99999, "0.0E+0", "1.0E+5"},
        {0, "0.00E+00", "0.00E+00"},
        {1e20, "#,##0", "100,000,000,000,000,000,000"},
    };
    // The streamed value and pattern name the failing row.
    for (const auto& c : cases) EXPECT_EQ(vbFormatNumber(c.value, c.fmt), c.expected) << c.value << " by " << c.fmt;
}

// The int64 overload keeps digits a double cannot hold exactly: 9,223,372,036,854,775,807 lies
// beyond 2^53. The percent sign multiplies integers by 100 as well.
TEST(VbFormatNumber, IntegersKeepEveryDigit) {
    EXPECT_EQ(vbFormatNumber(std::numeric_limits<std::int64_t>::max(), "#,##0"), "9,223,372,036,854,775,807");
    EXPECT_EQ(vbFormatNumber(std::numeric_limits<std::int64_t>::min(), "0"), "-9223372036854775808");
    EXPECT_EQ(vbFormatNumber(std::int64_t{5}, "0.0%"), "500.0%");
}

TEST(VbFormatNumber, IgnoresTheProcessLocale) {
    // A GUI host sets the locale from the environment; a comma-decimal locale must not leak
    // into formatted or parsed numbers. Skipped quietly where no such locale is installed.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale returns a pointer that a later call may overwrite, so the old name is copied
    // before the locale is changed.
    std::string saved = old ? old : "C";
    // The || tries the second locale only when the first is missing; `set` records whether either
    // took effect.
    bool set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr ||
               std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") != nullptr;
    // These run even when no comma-decimal locale was set; they then check the plain C locale.
    EXPECT_EQ(vbFormatNumber(1234.5, "#,##0.00"), "1,234.50");
    EXPECT_EQ(valueToText(Value(0.5)), "0.5");
    EXPECT_EQ(valueToNumber(Value("1.5")), 1.5);
    // Restored before GTEST_SKIP, because the skip returns from the test and would leave the
    // changed locale behind for later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    // The skip is reported only after the expectations, so a host with neither locale still checks
    // the formatting.
    if (!set) GTEST_SKIP() << "no comma-decimal locale installed";
}

// Patterns are read without case. An "m" right after an hour or before seconds means minutes, so
// "hh:mm:ss" gives 14:05:09, while "mm/dd" gives the month. "q y" is the quarter and the day of
// the year: 31+28+31+17 = 107. "w" counts from Sunday as 1, so Thursday gives 5. Named formats
// such as "long date" are matched without case as well.
TEST(VbFormatDate, PatternsAndNamedFormats) {
    // The arguments are year, month, day, hour, minute and second.
    const DateTime t = makeDateTime(1997, 4, 17, 14, 5, 9);  // a Thursday
    struct Case {
        const char* fmt;
        const char* expected;
    } cases[] = {
        {"yyyy-mm-dd", "1997-04-17"},
        {"YYYY-MM-DD", "1997-04-17"},
        {"hh:nn:ss", "14:05:09"},
        {"hh:mm:ss", "14:05:09"},
        {"m/d/yy hh:mm:ss", "4/17/97 14:05:09"},
        {"hh \"at\" mm", "14 at 05"},
        {"mm/dd", "04/17"},
        {"mmmm d, yyyy", "April 17, 1997"},
        {"dddd, mmmm d, yyyy h:nn:ss AM/PM", "Thursday, April 17, 1997 2:05:09 PM"},
        {"ddd d mmm yy", "Thu 17 Apr 97"},
        {"h:nn am/pm", "2:05 pm"},
        {"h A/P", "2 P"},
        {"hh AMPM", "02 PM"},
        {"q y", "2 107"},
        {"\"Week \"ww, w", "Week 16, 5"},
        {"\\d\\a\\y d", "day 17"},
        {"ddddd", "4/17/1997"},
        {"dddddd", "Thursday, April 17, 1997"},
        {"ttttt", "2:05:09 PM"},
        {"c", "4/17/1997 2:05:09 PM"},
        {"Medium Date", "17-Apr-97"},
        {"Short Date", "4/17/1997"},
        {"long date", "Thursday, April 17, 1997"},
        {"Medium Time", "02:05 PM"},
        {"Short Time", "14:05"},
        {"Long Time", "2:05:09 PM"},
        {"General Date", "4/17/1997 2:05:09 PM"},
    };
    // A Value holding a DateTime takes the date path of vbFormat.
    for (const auto& c : cases) EXPECT_EQ(vbFormat(Value(t), c.fmt), c.expected) << c.fmt;
}

// On the 12-hour clock, hours 0 and 12 both show as 12, while a pattern without AM/PM keeps the
// 24-hour 00.
TEST(VbFormatDate, TwelveHourClockAtMidnightAndNoon) {
    EXPECT_EQ(vbFormatDate(makeDateTime(1997, 1, 1, 0, 30), "h:nn AM/PM"), "12:30 AM");
    EXPECT_EQ(vbFormatDate(makeDateTime(1997, 1, 1, 12, 0), "hh:nn AM/PM"), "12:00 PM");
    EXPECT_EQ(vbFormatDate(makeDateTime(1997, 1, 1, 0, 30), "hh:nn"), "00:30");
}

// firstDay runs 1 (Sunday) to 7; 0 gives the same results as 1. Week 1 holds January 1, and a new
// week begins on each firstDay. For example, 2000-01-01 is a Saturday, so with Sunday first that
// week is a single day and 2000-12-31 becomes week 54. With Saturday (7) first it is week 53 and
// weekday 2.
TEST(VbFormatDate, WeeksFromTheFirstDayOfTheWeek) {
    struct Case {
        int y, m, d, firstDay, week, weekday;
    } cases[] = {
        {1997, 1, 1, 1, 1, 4},   {1997, 1, 4, 1, 1, 7},   {1997, 1, 5, 1, 2, 1},  {1997, 1, 5, 2, 1, 7},
        {1997, 1, 6, 2, 2, 1},   {2000, 1, 1, 1, 1, 7},   {2000, 1, 2, 1, 2, 1},  {1997, 12, 31, 1, 53, 4},
        {1997, 12, 31, 2, 53, 3}, {2000, 12, 31, 1, 54, 1}, {2000, 12, 31, 7, 53, 2}, {2000, 12, 31, 0, 54, 1},
    };
    for (const auto& c : cases) {
        // Noon, so no case lands on a day boundary.
        const DateTime t = makeDateTime(c.y, c.m, c.d, 12);
        EXPECT_EQ(vbFormatDate(t, "ww", c.firstDay), std::to_string(c.week))
            << c.y << "-" << c.m << "-" << c.d << " first " << c.firstDay;
        EXPECT_EQ(vbFormatDate(t, "w", c.firstDay), std::to_string(c.weekday))
            << c.y << "-" << c.m << "-" << c.d << " first " << c.firstDay;
    }
    // A first day outside 0..7 throws rather than being clamped.
    EXPECT_THROW(vbFormatDate(makeDateTime(1997, 1, 1), "ww", 8), std::invalid_argument);
}

// The pattern picks the path. A date under a number pattern becomes its serial (noon adds .5), and
// a number under a date pattern becomes a date (35537.75 gives 18:00). Text that parses as a
// number or date is converted, while text that does not ("abc") comes back unchanged. true is -1,
// and any nonzero counts as True, Yes or On. Null takes the fourth section when there is one and
// otherwise gives "", as the empty Value() does.
TEST(VbFormat, ChoosesNumberOrDateByPatternAndConvertsTheValue) {
    const DateTime d = makeDateTime(1997, 4, 17);
    struct Case {
        Value v;
        const char* fmt;
        const char* expected;
    } cases[] = {
        {Value(d), "0", "35537"},
        {Value(makeDateTime(1997, 4, 17, 12)), "0.0", "35537.5"},
        {Value(35537), "yyyy-mm-dd", "1997-04-17"},
        {Value(35537.75), "hh:nn", "18:00"},
        {Value("5"), "0#", "05"},
        {Value(" 1,234 "), "#,##0.0", "1,234.0"},
        {Value("1997-04-17"), "mmmm d, yyyy", "April 17, 1997"},
        {Value("abc"), "0", "abc"},
        {Value("abc"), "yyyy", "abc"},
        {Value(true), "0", "-1"},
        {Value(false), "Yes/No", "No"},
        {Value(3), "True/False", "True"},
        {Value(0), "On/Off", "Off"},
        {Value(1234.5), "Standard", "1,234.50"},
        {Value(-1234.5), "Currency", "($1,234.50)"},
        {Value(0.125), "Percent", "12.50%"},
        {Value(2), "Fixed", "2.00"},
        {Value(12345), "Scientific", "1.23E+04"},
        {Value(1e20), "General Number", "1E+20"},
        {Value(2.5), "", "2.5"},
        {Value::null(), "0;;;\"none\"", "none"},
        {Value::null(), "0", ""},
        {Value::null(), "yyyy", ""},
        {Value(), "0", ""},
    };
    // valueToText gives a readable form of the input for the failure message.
    for (const auto& c : cases) EXPECT_EQ(vbFormat(c.v, c.fmt), c.expected) << valueToText(c.v) << " by " << c.fmt;
}

// Numbers use at most 15 significant digits (1/3) and switch to E notation with at least two
// exponent digits from 1e15 upward and below 1e-4. -0.0 prints as 0. A date at midnight shows only
// the date, and a time on serial day 0 shows only the time. A day before day 0 (1899-12-29) shows
// both.
TEST(ValueToText, GeneralFormOfEveryKind) {
    struct Case {
        Value v;
        const char* expected;
    } cases[] = {
        {Value(), ""},
        {Value::null(), ""},
        {Value("x y"), "x y"},
        {Value(-42), "-42"},
        {Value(0.5), "0.5"},
        {Value(-2.0), "-2"},
        {Value(-0.0), "0"},
        {Value(1.0 / 3), "0.333333333333333"},
        {Value(123456789012345.0), "123456789012345"},
        {Value(1e15), "1E+15"},
        {Value(1e20), "1E+20"},
        {Value(1.5e-7), "1.5E-07"},
        {Value(1e-5), "1E-05"},
        {Value(0.0001), "0.0001"},
        {Value(true), "True"},
        {Value(false), "False"},
        {Value(makeDateTime(1997, 4, 17)), "4/17/1997"},
        {Value(makeDateTime(1997, 4, 17, 14, 5, 9)), "4/17/1997 2:05:09 PM"},
        {Value(makeDateTime(1899, 12, 30, 14, 5, 9)), "2:05:09 PM"},
        {Value(makeDateTime(1899, 12, 30)), "12:00:00 AM"},
        {Value(makeDateTime(1899, 12, 29, 6)), "12/29/1899 6:00:00 AM"},
    };
    // Each kind reaches the same general form.
    for (const auto& c : cases) EXPECT_EQ(valueToText(c.v), c.expected);
}

// Commas must group exactly three digits after the first group, so "1,23", "1234,567" and ",123"
// are refused. Outer blanks are trimmed, but an inner blank, a doubled sign, a bare "." or "1e"
// without exponent digits, and hex are all refused. Empty gives 0 and Null gives nothing. A date
// before day 0 keeps its time as a positive fraction with the sign on the whole: 1899-12-29 06:00
// is -1.25, not -0.75.
TEST(ValueToNumber, StrictTextAndOtherKinds) {
    struct Case {
        Value v;
        std::optional<double> expected;
    } cases[] = {
        {Value("12"), 12},
        {Value(" -1,234.5 "), -1234.5},
        {Value("+12,345,678"), 12345678},
        {Value("1e3"), 1000},
        {Value("2.5E-1"), 0.25},
        {Value(".5"), 0.5},
        {Value("5."), 5},
        {Value("1,23"), std::nullopt},
        {Value("1,2345"), std::nullopt},
        {Value("1234,567"), std::nullopt},
        {Value(",123"), std::nullopt},
        {Value("abc"), std::nullopt},
        {Value(""), std::nullopt},
        {Value("  "), std::nullopt},
        {Value("."), std::nullopt},
        {Value("1e"), std::nullopt},
        {Value("--1"), std::nullopt},
        {Value("0x10"), std::nullopt},
        {Value("1 2"), std::nullopt},
        {Value(true), -1},
        {Value(false), 0},
        {Value(), 0},
        {Value::null(), std::nullopt},
        {Value(makeDateTime(1997, 4, 17, 18)), 35537.75},
        {Value(makeDateTime(1899, 12, 29, 6)), -1.25},
    };
    // Each row is checked with a message naming its text.
    for (const auto& c : cases) EXPECT_EQ(valueToNumber(c.v), c.expected) << valueToText(c.v);
}

TEST(ValueToDate, SerialDaysTextAndLimits) {
    // Whole serials give midnight, and fractions give the time of day, also below zero (-1.25
    // gives 6:00 on the day before).
    EXPECT_EQ(valueToDate(Value(35537)), makeDateTime(1997, 4, 17));
    EXPECT_EQ(valueToDate(Value(35537.5)), makeDateTime(1997, 4, 17, 12));
    EXPECT_EQ(valueToDate(Value(-1.25)), makeDateTime(1899, 12, 29, 6));
    EXPECT_EQ(valueToDate(Value("4/17/97 2:05 PM")), makeDateTime(1997, 4, 17, 14, 5));
    // The empty Value converts to day 0 itself.
    EXPECT_EQ(valueToDate(Value()), makeDateTime(1899, 12, 30));
    EXPECT_EQ(valueToDate(Value("abc")), std::nullopt);
    // A serial this large lies outside the dates DateTime accepts here, so it gives nothing rather
    // than a wrapped date.
    EXPECT_EQ(valueToDate(Value(1e9)), std::nullopt);
    EXPECT_EQ(valueToDate(Value::null()), std::nullopt);
    // The serial form survives a round trip on both sides of the zero date.
    for (DateTime t : {makeDateTime(1997, 4, 17, 23, 59, 59), makeDateTime(1899, 12, 29, 0, 0, 1),
                       makeDateTime(1800, 1, 1, 12, 30)})
        EXPECT_EQ(fromSerial(toSerial(t)), t) << isoDateTimeText(t);
}

// Numbers compare by value. Int64s compare exactly: 9007199254740993 and 9007199254740992 differ
// past 2^53 and would tie as doubles. true is -1, and a date compares as its serial. Any number
// sorts below any text. Text compares binary by default, so "B" sorts below "a". The empty Value
// equals both 0 and "". Null sorts below every other value, and NaN sits below every number but
// above Null and equals itself.
TEST(CompareValues, OrdinaryOrderingOfKinds) {
    const Value date(makeDateTime(1997, 4, 17));
    struct Case {
        Value a, b;
        int expected;
    } cases[] = {
        {Value(2), Value(10), -1},
        {Value(2.5), Value(2), 1},
        {Value(std::int64_t{9007199254740993}), Value(std::int64_t{9007199254740992}), 1},
        {Value(true), Value(0), -1},
        {date, Value(35537), 0},
        {date, Value(35537.5), -1},
        {Value(10), Value("2"), -1},
        {Value("2"), Value(10), 1},
        {Value("abc"), Value("abd"), -1},
        {Value("B"), Value("a"), -1},
        {Value(), Value(0), 0},
        {Value(), Value(-1), 1},
        {Value(), Value(""), 0},
        {Value(), Value("a"), -1},
        {Value::null(), Value::null(), 0},
        {Value::null(), Value(-1e300), -1},
        {Value(""), Value::null(), 1},
        {Value(std::nan("")), Value(-1e300), -1},
        {Value(std::nan("")), Value(std::nan("")), 0},
        {Value(std::nan("")), Value::null(), 1},
        {Value(HUGE_VAL), Value(HUGE_VAL), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareValues(c.a, c.b), c.expected) << valueToText(c.a) << " vs " << valueToText(c.b);
        // Swapping the operands must negate the result, so each row checks both orders.
        EXPECT_EQ(compareValues(c.b, c.a), -c.expected) << valueToText(c.b) << " vs " << valueToText(c.a);
    }
    // With IgnoreCase, "B" sorts after "a", and a shorter prefix still sorts first.
    EXPECT_EQ(compareValues(Value("B"), Value("a"), TextCompare::IgnoreCase), 1);
    EXPECT_EQ(compareValues(Value("ABC"), Value("abc"), TextCompare::IgnoreCase), 0);
    EXPECT_EQ(compareValues(Value("ab"), Value("ABC"), TextCompare::IgnoreCase), -1);
}

}  // namespace
}  // namespace sestral
