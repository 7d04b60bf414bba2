// Civil calendar arithmetic on orvasta::DateTime (seconds since 1970-01-01 00:00:00, no
// time zone). Formatting and parsing in the fixed US English rules live in vbformat.h.
#pragma once

#include <cstdint>

#include "orvasta/value.h"

namespace sestral {

using orvasta::DateTime;

struct CivilTime {
    int year = 1970;
    int month = 1;   // 1..12
    int day = 1;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..59
};

constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(int year, int month, int day);
void civilFromDays(std::int64_t days, int& year, int& month, int& day);

DateTime makeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
DateTime makeDateTime(const CivilTime& c);
CivilTime toCivil(DateTime t);

// Days since 1970-01-01 (floor) and the seconds into that day.
std::int64_t dayNumber(DateTime t);
int secondsOfDay(DateTime t);

// 1 = Sunday .. 7 = Saturday.
int weekday(DateTime t);

bool isLeapYear(int year);
int daysInMonth(int year, int month);

// Whether the parts name a real date and time (month 1..12, day within the month, ...).
bool isValidCivil(const CivilTime& c);

}  // namespace sestral
