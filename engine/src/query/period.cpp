#include "query/period.h"

#include <optional>
#include <string>

#include "dateparse.h"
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

DateTime addDays(DateTime t, std::int64_t days) { return DateTime{t.seconds + days * sestral::kSecondsPerDay}; }

DateTime startOfDay(DateTime t) { return DateTime{sestral::dayNumber(t) * sestral::kSecondsPerDay}; }

std::optional<DateTime> asDate(const Value& v) {
    if (v.isDate()) return v.date();
    if (v.isText()) return sestral::parseDate(v.text());
    return std::nullopt;
}

// A custom bound that is not a date, read as a day offset from today.
bool resolveCustomBound(Value& bound, DateTime today) {
    if (asDate(bound)) return true;
    std::int64_t offset = 0;
    try {
        offset = sestral::NullToLong(bound.isNull() ? Value("x") : bound);
    } catch (const std::exception&) {
        return false;
    }
    // The day must be one a date can hold (years 100..9999); an offset beyond that range is
    // a typing slip, not a period.
    const std::int64_t day = sestral::dayNumber(today);
    const std::int64_t first = sestral::dayNumber(sestral::makeDateTime(100, 1, 1));
    const std::int64_t last = sestral::dayNumber(sestral::makeDateTime(9999, 12, 31));
    if (offset < first - day || offset > last - day) return false;
    bound = Value(sestral::isoDateTimeText(addDays(today, offset)).substr(0, 10));
    return true;
}

int firstDayOf(const QueryRun& run) {
    return (run.FirstDayOfWeek >= 0 && run.FirstDayOfWeek <= 6) ? run.FirstDayOfWeek + 1 : 1;
}

}  // namespace

DateTime PeriodEndFor(DateTime to) {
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
    const int w = sestral::weekdayFrom(now, firstDayOf(run));
    const int d = sestral::toCivil(now).day;
    auto is = [&](std::string_view candidate) { return sestral::equalsNoCase(name, candidate); };

    if (is("Today")) {
        from = Value(today);
        to = Value(now);
    } else if (is("Yesterday")) {
        from = Value(addDays(today, -1));
        to = Value(addDays(today, -1));
    } else if (is("LastWeek")) {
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
        if (!resolveCustomBound(to, today) || !resolveCustomBound(from, today)) {
            ShowMessage(run, "Invalid Dates", kInvalidDatesText);
            return false;
        }
    } else {
        ShowMessage(run, "Invalid Period", "Invalid Period: " + name);
        return false;
    }

    const std::optional<DateTime> fromDate = asDate(from);
    const std::optional<DateTime> toDate = asDate(to);
    if (!fromDate || !toDate) {
        ShowMessage(run, "Invalid Dates", kInvalidDatesText);
        return false;
    }
    from = Value(*fromDate);
    to = Value(*toDate);
    return true;
}

}  // namespace orvasta
