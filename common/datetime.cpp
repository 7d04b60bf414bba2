/*
 * Converts between seconds since 1970 and calendar parts. Dates go to and from a day count by era
 * arithmetic over 400-year cycles. The day and the seconds within it are floored, so times before
 * 1970 split correctly.
 */
#include "datetime.h"

namespace sestral {

// Days from/to civil: the well-known era-based algorithm, exact for every proleptic
// Gregorian date.
std::int64_t daysFromCivil(int year, int month, int day) {
    // Years are counted from March, so the leap day falls at the end of the counted year; January
    // and February belong to the previous year.
    std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (month + 9) % 12;
    // (153 * mp + 2) / 5 gives the days before month mp of the March-based year: mp 0 (March)
    // gives 0, and mp 1 (April) gives 31.
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Subtracting 719468 makes 1970-01-01 day 0, and civilFromDays adds the same number back
    // first.
    return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

DateTime makeDateTime(int year, int month, int day, int hour, int minute, int second) {
    return DateTime{daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second};
}

DateTime makeDateTime(const CivilTime& c) {
    return makeDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second);
}

std::int64_t dayNumber(DateTime t) {
    std::int64_t d = t.seconds / kSecondsPerDay;
    // Floors instead of truncating, so -1 second gives day -1 and secondsOfDay stays within
    // 0..86399.
    if (t.seconds % kSecondsPerDay < 0) --d;
    return d;
}

int secondsOfDay(DateTime t) {
    return static_cast<int>(t.seconds - dayNumber(t) * kSecondsPerDay);
}

CivilTime toCivil(DateTime t) {
    CivilTime c;
    civilFromDays(dayNumber(t), c.year, c.month, c.day);
    int s = secondsOfDay(t);
    c.hour = s / 3600;
    c.minute = s / 60 % 60;
    c.second = s % 60;
    return c;
}

int weekday(DateTime t) {
    // 1970-01-01 was a Thursday (5).
    std::int64_t w = (dayNumber(t) + 4) % 7;
    // For days before 1970, % gives a negative remainder, which this lifts back into 0..6.
    if (w < 0) w += 7;
    return static_cast<int>(w) + 1;
}

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

bool isValidCivil(const CivilTime& c) {
    return c.month >= 1 && c.month <= 12 && c.day >= 1 && c.day <= daysInMonth(c.year, c.month) && c.hour >= 0 &&
           c.hour <= 23 && c.minute >= 0 && c.minute <= 59 && c.second >= 0 && c.second <= 59;
}

}  // namespace sestral
