/*
 * Turns a report period name into the first and last day or moment of the report, measured from
 * the run's clock. ParseTimePeriod works out both bounds from the current moment, today's
 * midnight, the weekday and the day of the month. Every successful branch then passes both bounds
 * through customPeriodDate, so callers always get dates back. PeriodEndFor turns the last bound
 * into the exclusive end that the queries compare against.
 */
#include "query/period.h"

#include <optional>
#include <string>

#include "custom_period.h"
#include "datetime.h"
#include "field_values.h"
#include "run/progress.h"
#include "text_helpers.h"
#include "vbdate.h"
#include "vbformat.h"

namespace orvasta {

namespace {

constexpr std::string_view kInvalidDatesText =
    "Please enter valid dates in your local date format or yyyy-mm-dd format (e.g. 1995-12-31).";

// Moves by whole days counted in seconds, with no calendar logic, so crossing a month or a year
// comes from the day count alone.
DateTime addDays(DateTime t, std::int64_t days) { return DateTime{t.seconds + days * sestral::kSecondsPerDay}; }

// Midnight of t's day: the day number times the length of a day.
DateTime startOfDay(DateTime t) { return DateTime{sestral::dayNumber(t) * sestral::kSecondsPerDay}; }

// Maps the run's 0..6 onto 1..7 for weekdayFrom; any value outside 0..6 behaves as 0.
int firstDayOf(const QueryRun& run) {
    return (run.FirstDayOfWeek >= 0 && run.FirstDayOfWeek <= 6) ? run.FirstDayOfWeek + 1 : 1;
}

}  // namespace

DateTime PeriodEndFor(DateTime to) {
    // With a time of day the end is one second later (14:30:15 gives 14:30:16); at midnight it is
    // the next midnight.
    if (sestral::secondsOfDay(to) != 0) return DateTime{to.seconds + 1};
    return addDays(to, 1);
}

bool ParseTimePeriod(QueryRun& run, const Value& period, Value& from, Value& to) {
    if (period.isNull()) {
        from = Value(0);
        to = Value(0);
        return false;
    }
    const std::string name = sestral::valueToText(period);
    const DateTime now = clockOf(run).now();
    const DateTime today = startOfDay(now);
    // w is today's place in the week, 1 on the first day; a Wednesday with Sunday first gives 4.
    const int w = sestral::weekdayFrom(now, firstDayOf(run));
    const int d = sestral::toCivil(now).day;
    auto is = [&](std::string_view candidate) { return sestral::equalsNoCase(name, candidate); };

    if (is("Today")) {
        from = Value(today);
        to = Value(now);
    } else if (is("Yesterday")) {
        from = Value(addDays(today, -1));
        // Both bounds are yesterday's midnight; PeriodEndFor widens the end to cover the whole
        // day.
        to = Value(addDays(today, -1));
    } else if (is("LastWeek")) {
        // Going back w days lands on the previous week's last day: 1997-06-11 with w 4 gives
        // 06-07, and from is 06-01.
        const DateTime last = addDays(today, -w);
        from = Value(addDays(last, -6));
        to = Value(last);
    } else if (is("ThisWeek")) {
        from = Value(addDays(today, -(w - 1)));
        to = Value(now);
    } else if (is("ThisMonth")) {
        from = Value(addDays(today, -(d - 1)));
        to = Value(now);
    } else if (is("LastMonth")) {
        // Going back d days gives the previous month's last day: on 2000-03-01, d 1 gives 02-29,
        // and from becomes 02-01.
        const DateTime last = addDays(today, -d);
        from = Value(addDays(last, -(sestral::toCivil(last).day - 1)));
        to = Value(last);
    } else if (is("YearToDate") || is("ThisYear")) {
        from = Value(sestral::makeDateTime(sestral::toCivil(now).year, 1, 1));
        to = Value(now);
    } else if (is("SinceInception")) {
        from = Value(sestral::makeDateTime(1900, 1, 1));
        to = Value(now);
    } else if (is("Custom") || is("Custom...")) {
        // To is resolved before from against today's midnight; if to fails, from is not touched.
        if (!sestral::resolveCustomPeriodBound(to, today) || !sestral::resolveCustomPeriodBound(from, today)) {
            ShowMessage(run, "Invalid Dates", kInvalidDatesText);
            return false;
        }
    } else {
        ShowMessage(run, "Invalid Period", "Invalid Period: " + name);
        return false;
    }

    // Every branch arrives here; a bound that resolved to a day beyond the dates the engine can
    // hold fails this check.
    const std::optional<DateTime> fromDate = sestral::customPeriodDate(from);
    const std::optional<DateTime> toDate = sestral::customPeriodDate(to);
    if (!fromDate || !toDate) {
        ShowMessage(run, "Invalid Dates", kInvalidDatesText);
        return false;
    }
    from = Value(*fromDate);
    to = Value(*toDate);
    return true;
}

}  // namespace orvasta
