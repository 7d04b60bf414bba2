/*
 * Checks ParseTimePeriod and PeriodEndFor against a fixed clock. The fixture builds a report rig
 * over a temporary directory. Each test sets the rig's clock, and where it matters the run's
 * FirstDayOfWeek, then compares the bounds as formatted date text. The three tests cover every
 * period name, the Custom inputs, and the failure messages.
 */
#include "query/period.h"

#include <gtest/gtest.h>

#include "db/date_text.h"
#include "testing/testing_log_fixture.h"
#include "vbformat.h"

namespace orvasta {
namespace {

// Test literals must parse, since the result is dereferenced unchecked.
DateTime at(const char* text) { return *sestral::db::parseDateText(text); }

// A bound that is not a date compares as "not a date", so a failed case prints a readable
// mismatch.
std::string text(const Value& v) { return v.isDate() ? sestral::db::formatDateText(v.date()) : "not a date"; }

// Members initialise in declaration order, so dir exists before rig builds its file path, and run
// refers to the rig's run for the fixture's lifetime.
struct PeriodTest : ::testing::Test {
    sestral::test::TempDir dir;
    test::ReportRig rig{dir.file("none.qxd")};
    ReportRun& run = *rig.run;
};

TEST_F(PeriodTest, EveryPeriodNameOnFixedDates) {
    struct Case {
        const char* now;
        int firstDayOfWeek;
        const char* name;
        const char* from;
        const char* to;
    };
    // Lower-case and upper-case names check case-free matching; the cases also cover weeks from
    // Monday and from Saturday (6), a week and a month crossing New Year, 1 March in leap and
    // common years, and the leap day itself.
    const Case cases[] = {
        // Wednesday 1997-06-11, weeks from Sunday.
        {"1997-06-11 14:30:15", 0, "Today", "1997-06-11 00:00:00", "1997-06-11 14:30:15"},
        {"1997-06-11 14:30:15", 0, "yesterday", "1997-06-10 00:00:00", "1997-06-10 00:00:00"},
        {"1997-06-11 14:30:15", 0, "LastWeek", "1997-06-01 00:00:00", "1997-06-07 00:00:00"},
        {"1997-06-11 14:30:15", 0, "ThisWeek", "1997-06-08 00:00:00", "1997-06-11 14:30:15"},
        {"1997-06-11 14:30:15", 0, "ThisMonth", "1997-06-01 00:00:00", "1997-06-11 14:30:15"},
        {"1997-06-11 14:30:15", 0, "LastMonth", "1997-05-01 00:00:00", "1997-05-31 00:00:00"},
        {"1997-06-11 14:30:15", 0, "YearToDate", "1997-01-01 00:00:00", "1997-06-11 14:30:15"},
        {"1997-06-11 14:30:15", 0, "THISYEAR", "1997-01-01 00:00:00", "1997-06-11 14:30:15"},
        {"1997-06-11 14:30:15", 0, "SinceInception", "1900-01-01 00:00:00", "1997-06-11 14:30:15"},
        // Weeks from Monday.
        {"1997-06-11 14:30:15", 1, "LastWeek", "1997-06-02 00:00:00", "1997-06-08 00:00:00"},
        {"1997-06-11 14:30:15", 1, "ThisWeek", "1997-06-09 00:00:00", "1997-06-11 14:30:15"},
        // A week across New Year: Friday 1998-01-02.
        {"1998-01-02 09:00:00", 0, "LastWeek", "1997-12-21 00:00:00", "1997-12-27 00:00:00"},
        {"1998-01-02 09:00:00", 0, "ThisWeek", "1997-12-28 00:00:00", "1998-01-02 09:00:00"},
        {"1998-01-02 09:00:00", 0, "LastMonth", "1997-12-01 00:00:00", "1997-12-31 00:00:00"},
        // 1 March, in a leap year and in another.
        {"2000-03-01 08:00:00", 0, "LastMonth", "2000-02-01 00:00:00", "2000-02-29 00:00:00"},
        {"1999-03-01 08:00:00", 0, "LastMonth", "1999-02-01 00:00:00", "1999-02-28 00:00:00"},
        {"2000-03-01 08:00:00", 0, "Yesterday", "2000-02-29 00:00:00", "2000-02-29 00:00:00"},
        // The leap day itself.
        {"2000-02-29 23:59:59", 0, "ThisMonth", "2000-02-01 00:00:00", "2000-02-29 23:59:59"},
        {"2000-02-29 23:59:59", 6, "ThisWeek", "2000-02-26 00:00:00", "2000-02-29 23:59:59"},
    };
    // The trace puts the clock time and the name into any failure message, since one loop runs
    // every case.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.now) + " " + c.name);
        // Both the clock and the first weekday must be set before each call, because
        // ParseTimePeriod reads them on every call.
        rig.clock->set(at(c.now));
        run.FirstDayOfWeek = static_cast<std::int16_t>(c.firstDayOfWeek);
        Value from, to;
        ASSERT_TRUE(ParseTimePeriod(run, Value(c.name), from, to));
        EXPECT_EQ(text(from), c.from);
        EXPECT_EQ(text(to), c.to);
    }
    // None of the successful names may have left a message.
    EXPECT_EQ(run.Message, "");
}

TEST_F(PeriodTest, CustomTakesDatesAndDayOffsets) {
    rig.clock->set(at("1997-06-11 14:30:15"));
    struct Case {
        Value from, to;
        const char* wantFrom;
        const char* wantTo;
    };
    // Offsets arrive as text and as numbers, dates as yyyy-mm-dd and as local text with a time,
    // which is kept, and as a Date value; an empty To becomes today's midnight.
    const Case cases[] = {
        {Value("-7"), Value("0"), "1997-06-04 00:00:00", "1997-06-11 00:00:00"},
        {Value(-3), Value(0), "1997-06-08 00:00:00", "1997-06-11 00:00:00"},
        {Value("1997-05-01"), Value("5/31/1997 18:00"), "1997-05-01 00:00:00", "1997-05-31 18:00:00"},
        {Value(at("1996-01-01 00:00:00")), Value(""), "1996-01-01 00:00:00", "1997-06-11 00:00:00"},
    };
    for (const Case& c : cases) {
        // Copies are needed, since the call overwrites from and to.
        Value from = c.from, to = c.to;
        ASSERT_TRUE(ParseTimePeriod(run, Value("Custom..."), from, to)) << c.wantFrom;
        EXPECT_EQ(text(from), c.wantFrom);
        EXPECT_EQ(text(to), c.wantTo);
    }
    // "Custom" with From -7 and To 0 covers all of today.
    EXPECT_EQ(sestral::db::formatDateText(PeriodEndFor(at("1997-06-11 00:00:00"))), "1997-06-12 00:00:00");
    // With a time of day, only one second is added.
    EXPECT_EQ(sestral::db::formatDateText(PeriodEndFor(at("1997-06-11 14:30:15"))), "1997-06-11 14:30:16");
}

TEST_F(PeriodTest, FailuresShowTheirMessagesExceptForANullName) {
    // Starting from strings shows that a Null name really overwrites both bounds with 0.
    Value from = Value("x"), to = Value("y");
    EXPECT_FALSE(ParseTimePeriod(run, Value::null(), from, to));
    EXPECT_EQ(from, Value(0));
    EXPECT_EQ(to, Value(0));
    EXPECT_EQ(run.Message, "");

    // With a space the name is unknown, and the message repeats it.
    EXPECT_FALSE(ParseTimePeriod(run, Value("Last Week"), from, to));
    EXPECT_EQ(run.Message, "Invalid Period: Last Week");

    from = Value("abc");
    to = Value("0");
    // "abc" is neither a date nor a number, so Custom fails with the dates text.
    EXPECT_FALSE(ParseTimePeriod(run, Value("Custom"), from, to));
    EXPECT_EQ(run.Message,
              "Please enter valid dates in your local date format or yyyy-mm-dd format (e.g. 1995-12-31).");
    // Cleared so that the next assertion sees only this call's message.
    run.Message.clear();
    from = Value("1997-02-30");  // no such day, and no number either
    to = Value("0");
    EXPECT_FALSE(ParseTimePeriod(run, Value("Custom"), from, to));
    EXPECT_NE(run.Message, "");

    // Day offsets that leave the years a date can hold.
    for (const Value& offset : {Value("-8214980382016971061"), Value(1e18), Value(3000000), Value("-800000")}) {
        // Cleared on each pass so each offset must produce its own message.
        run.Message.clear();
        from = offset;
        to = Value("0");
        // Offsets far past either end of the date range, given as text or as numbers, are rejected
        // rather than wrapped.
        EXPECT_FALSE(ParseTimePeriod(run, Value("Custom"), from, to)) << sestral::valueToText(offset);
        EXPECT_EQ(run.Message,
                  "Please enter valid dates in your local date format or yyyy-mm-dd format (e.g. 1995-12-31).");
    }
}

}  // namespace
}  // namespace orvasta
