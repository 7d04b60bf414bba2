// Calendar rules of the system's date handling: US English month and day names, serial
// day numbers, week numbers with a chosen first day of the week, and the interval
// arithmetic of reports and the scheduler (DateDiff, DateAdd, DatePart).
//
// Weeks: the first day of the week is a number 1 (Sunday) .. 7 (Saturday); 0 means the
// system's first day, which is Sunday. Week 1 of a year is the week that holds 1 January,
// so the last days of December can fall in week 53 or 54. Any other first-day number
// throws std::invalid_argument.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "datetime.h"

namespace sestral {

// 1899-12-30 00:00:00: serial day 0, the date part of a time without a date.
constexpr std::int64_t kZeroDateDays = -25569;
inline constexpr DateTime kZeroDate{kZeroDateDays * kSecondsPerDay};

// "January".."December" / "Jan".."Dec" for 1..12; "" for anything else.
std::string monthName(int month, bool abbreviate = false);
// "Sunday".."Saturday" / "Sun".."Sat" for 1..7; "" for anything else.
std::string weekdayName(int weekday, bool abbreviate = false);

// The text every database keeps for a date: "yyyy-mm-dd hh:nn:ss" (24-hour clock).
std::string isoDateTimeText(DateTime t);

// Serial days since 1899-12-30 with the time as a fraction. Before the zero date the
// fraction counts away from zero (-1.25 is 1899-12-29 06:00), as stored serial dates do.
double toSerial(DateTime t);
// The date of a serial day number, to the nearest second; nothing outside the years
// 100..9999.
std::optional<DateTime> fromSerial(double serial);

// A first-day-of-week argument made 1..7 (0 becomes Sunday); throws std::invalid_argument
// for any other value.
int normalizeFirstDay(int firstDayOfWeek);

// The weekday counted from the first day of the week: 1 for the first day .. 7.
int weekdayFrom(DateTime t, int firstDayOfWeek = 1);
// The week of the year, 1..54 (see the header comment).
int weekOfYear(DateTime t, int firstDayOfWeek = 1);
// 1..366.
int dayOfYear(DateTime t);

enum class DateInterval {
    Year,       // "yyyy"
    Quarter,    // "q"
    Month,      // "m"
    DayOfYear,  // "y": a day, like "d"
    Day,        // "d"
    Weekday,    // "w": in differences whole weeks of 7 days, in additions days
    Week,       // "ww": in differences first days of the week crossed, in additions 7 days
    Hour,       // "h"
    Minute,     // "n"
    Second,     // "s"
};

// "yyyy", "q", "m", "y", "d", "w", "ww", "h", "n", "s" (without case); nothing for others.
std::optional<DateInterval> parseDateInterval(const std::string& text);

// The number of interval boundaries crossed going from a to b (negative when b is earlier):
// 23:59:59 to 00:00:00 of the next day is one day, 31 December to 1 January one year,
// Saturday to Sunday one "ww" week when weeks begin on Sunday.
std::int64_t dateDiff(DateInterval interval, DateTime a, DateTime b, int firstDayOfWeek = 1);

// The date moved by n intervals. Months, quarters and years keep the day of the month,
// or the last day of the target month when it is shorter (31 January + 1 month is
// 28 or 29 February); the time of day is kept.
DateTime dateAdd(DateInterval interval, std::int64_t n, DateTime t);

// One part of a date: the year, quarter 1..4, month, day of the year, day of the month,
// weekday counted from the first day, week of the year, hour, minute or second.
int datePart(DateInterval interval, DateTime t, int firstDayOfWeek = 1);

}  // namespace sestral
