// Report periods: a period name and the optional From and To of a custom period turned into
// the first and last day (or moment) of the report, on the engine's clock.
#pragma once

#include "orvasta/value.h"
#include "query/query_run.h"

namespace orvasta {

// Period names, without case: "Today", "Yesterday", "LastWeek", "ThisWeek", "ThisMonth",
// "LastMonth", "YearToDate" (or "ThisYear"), "SinceInception", "Custom" (or "Custom...").
// Weeks begin on the run's FirstDayOfWeek (0 Sunday .. 6 Saturday).
//
// For "Custom" each of from and to that is not a date is read as a number of days counted
// from today (-3 three days ago, 0 today) and becomes the start of that day; a date stays.
// Afterwards from and to hold dates and the result is True. A Null name gives 0 and 0 and
// False without a message; an unknown name shows "Invalid Period", a value that is neither
// a date nor a number "Invalid Dates" (both through ShowMessage), and the result is False.
bool ParseTimePeriod(QueryRun& run, const Value& period, Value& from, Value& to);

// The exclusive end of a period whose last day or moment is `to`: one second later when
// `to` has a time of day, else the next midnight.
DateTime PeriodEndFor(DateTime to);

}  // namespace orvasta
