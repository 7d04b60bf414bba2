/*
 * Implements the calendar rules declared in vbdate.h on top of the DateTime, CivilTime and
 * day-number helpers of datetime.h. Names come from fixed English tables, serial dates are counted
 * from kZeroDateDays, and weekdays and weeks are taken relative to a first day. DateDiff, DateAdd
 * and DatePart switch on the interval. dateDiff checks the first day up front for every interval;
 * the other functions check it only when they reach weekdayFrom. Nothing is kept between calls.
 */
#include "vbdate.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace sestral {

namespace {

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Rounds toward negative infinity, unlike C++ truncation: floorDiv(-1800, 3600) is -1, where -1800
// / 3600 is 0. Hour and minute differences and month carries rely on this for negative values.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Day number of the first day of the week that holds t.
std::int64_t weekStartDay(DateTime t, int firstDay) {
    // weekdayFrom is 1 on the first day, so stepping back one less than it lands on that day; two
    // week starts therefore always differ by a multiple of 7.
    return dayNumber(t) - (weekdayFrom(t, firstDay) - 1);
}

// Serial-day bounds of fromSerial; a whole day beyond either one gives no date.
constexpr std::int64_t kMinSerialDay = -657434;  // 0100-01-01
constexpr std::int64_t kMaxSerialDay = 2958465;  // 9999-12-31

}  // namespace

std::string monthName(int month, bool abbreviate) {
    if (month < 1 || month > 12) return {};
    std::string name = kMonths[month - 1];
    // An abbreviation is the first three letters of the full name.
    return abbreviate ? name.substr(0, 3) : name;
}

std::string weekdayName(int weekday, bool abbreviate) {
    if (weekday < 1 || weekday > 7) return {};
    std::string name = kWeekdays[weekday - 1];
    return abbreviate ? name.substr(0, 3) : name;
}

std::string isoDateTimeText(DateTime t) {
    CivilTime c = toCivil(t);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute,
                  c.second);
    return buf;
}

double toSerial(DateTime t) {
    const std::int64_t days = dayNumber(t) - kZeroDateDays;
    const double fraction = secondsOfDay(t) / static_cast<double>(kSecondsPerDay);
    // Before the zero date the time of day is subtracted, so the fraction moves away from zero:
    // day -1 at 06:00 gives -1 - 0.25 = -1.25.
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

std::optional<DateTime> fromSerial(double serial) {
    if (!std::isfinite(serial)) return std::nullopt;
    // trunc, not floor, mirrors toSerial's sign rule. For -1.25 the whole part is -1, and the
    // fraction 0.25 is added forward from that day's midnight, giving 06:00.
    const double whole = std::trunc(serial);
    if (whole < static_cast<double>(kMinSerialDay) || whole > static_cast<double>(kMaxSerialDay))
        return std::nullopt;
    const auto days = static_cast<std::int64_t>(whole);
    // Rounding to the nearest second absorbs the binary error of the fraction; a fraction that
    // rounds up to a full day lands on the next midnight.
    const auto seconds = static_cast<std::int64_t>(std::llround(std::fabs(serial - whole) * kSecondsPerDay));
    return DateTime{(days + kZeroDateDays) * kSecondsPerDay + seconds};
}

int normalizeFirstDay(int firstDayOfWeek) {
    if (firstDayOfWeek == 0) return 1;
    if (firstDayOfWeek < 1 || firstDayOfWeek > 7)
        throw std::invalid_argument("first day of the week out of range: " + std::to_string(firstDayOfWeek));
    return firstDayOfWeek;
}

int weekdayFrom(DateTime t, int firstDayOfWeek) {
    const int first = normalizeFirstDay(firstDayOfWeek);
    // The +7 keeps the left side non-negative so % yields 0..6. For example, Sunday (1) with
    // Monday first (2) gives (1 - 2 + 7) % 7 + 1 = 7.
    return (weekday(t) - first + 7) % 7 + 1;
}

int dayOfYear(DateTime t) {
    CivilTime c = toCivil(t);
    return static_cast<int>(dayNumber(t) - daysFromCivil(c.year, 1, 1)) + 1;
}

int weekOfYear(DateTime t, int firstDayOfWeek) {
    CivilTime c = toCivil(t);
    // offset is the number of days of week 1 that fall before 1 January. In 1997, 1 January is a
    // Wednesday, so with Sunday first the offset is 3. 17 April, day 107, is then in week (106 +
    // 3) / 7 + 1 = 16.
    const int offset = weekdayFrom(makeDateTime(c.year, 1, 1), firstDayOfWeek) - 1;
    return (dayOfYear(t) - 1 + offset) / 7 + 1;
}

std::optional<DateInterval> parseDateInterval(const std::string& text) {
    std::string s;
    // Only ASCII A-Z is folded.
    for (char ch : text) s += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    if (s == "yyyy") return DateInterval::Year;
    if (s == "q") return DateInterval::Quarter;
    if (s == "m") return DateInterval::Month;
    if (s == "y") return DateInterval::DayOfYear;
    if (s == "d") return DateInterval::Day;
    if (s == "w") return DateInterval::Weekday;
    if (s == "ww") return DateInterval::Week;
    if (s == "h") return DateInterval::Hour;
    if (s == "n") return DateInterval::Minute;
    if (s == "s") return DateInterval::Second;
    return std::nullopt;
}

std::int64_t dateDiff(DateInterval interval, DateTime a, DateTime b, int firstDayOfWeek) {
    // Checked for every interval, so an invalid first day throws even where it is not used.
    const int first = normalizeFirstDay(firstDayOfWeek);
    const CivilTime ca = toCivil(a);
    const CivilTime cb = toCivil(b);
    switch (interval) {
        case DateInterval::Year:
            return cb.year - ca.year;
        case DateInterval::Quarter:
            // Quarters and months become running counts, so crossing a year counts: 1996-12-31 to
            // 1997-01-01 is one quarter and one month.
            return (cb.year * 4LL + (cb.month - 1) / 3) - (ca.year * 4LL + (ca.month - 1) / 3);
        case DateInterval::Month:
            return (cb.year * 12LL + cb.month) - (ca.year * 12LL + ca.month);
        case DateInterval::DayOfYear:
        case DateInterval::Day:
            return dayNumber(b) - dayNumber(a);
        case DateInterval::Weekday:
            // Whole elapsed days divided by 7, truncated toward zero for either sign: 14 days back
            // gives -2, and 13 back gives -1. The time of day plays no part.
            return (dayNumber(b) - dayNumber(a)) / 7;
        case DateInterval::Week:
            // Counts first days of the week crossed: Saturday to Sunday is 1 with Sunday first and
            // 0 with Monday first.
            return (weekStartDay(b, first) - weekStartDay(a, first)) / 7;
        case DateInterval::Hour:
            return floorDiv(b.seconds, 3600) - floorDiv(a.seconds, 3600);
        case DateInterval::Minute:
            return floorDiv(b.seconds, 60) - floorDiv(a.seconds, 60);
        case DateInterval::Second:
            return b.seconds - a.seconds;
    }
    return 0;
}

DateTime dateAdd(DateInterval interval, std::int64_t n, DateTime t) {
    // Works on the month count year*12 + (month-1), and floorDiv splits it back so that negative
    // shifts borrow years. For 1997-01-15 minus 13, the count 23951 splits into year 1995 and
    // remainder 11, which is December. The day is then clamped to the target month's length, and
    // makeDateTime keeps the time.
    auto addMonths = [&](std::int64_t months) {
        CivilTime c = toCivil(t);
        const std::int64_t total = c.year * 12LL + (c.month - 1) + months;
        c.year = static_cast<int>(floorDiv(total, 12));
        c.month = static_cast<int>(total - floorDiv(total, 12) * 12) + 1;
        const int last = daysInMonth(c.year, c.month);
        if (c.day > last) c.day = last;
        return makeDateTime(c);
    };
    switch (interval) {
        case DateInterval::Year:
            return addMonths(n * 12);
        case DateInterval::Quarter:
            return addMonths(n * 3);
        case DateInterval::Month:
            return addMonths(n);
        case DateInterval::DayOfYear:
        case DateInterval::Day:
        case DateInterval::Weekday:
            // Day-like intervals, "w" included, move by whole days of seconds, so the time of day
            // is kept.
            return DateTime{t.seconds + n * kSecondsPerDay};
        case DateInterval::Week:
            return DateTime{t.seconds + n * 7 * kSecondsPerDay};
        case DateInterval::Hour:
            return DateTime{t.seconds + n * 3600};
        case DateInterval::Minute:
            return DateTime{t.seconds + n * 60};
        case DateInterval::Second:
            return DateTime{t.seconds + n};
    }
    return t;
}

int datePart(DateInterval interval, DateTime t, int firstDayOfWeek) {
    const CivilTime c = toCivil(t);
    switch (interval) {
        case DateInterval::Year:
            return c.year;
        case DateInterval::Quarter:
            return (c.month - 1) / 3 + 1;
        case DateInterval::Month:
            return c.month;
        case DateInterval::DayOfYear:
            return dayOfYear(t);
        case DateInterval::Day:
            return c.day;
        case DateInterval::Weekday:
            // Only these two parts use the first day, so only they can throw for a bad one.
            return weekdayFrom(t, firstDayOfWeek);
        case DateInterval::Week:
            return weekOfYear(t, firstDayOfWeek);
        case DateInterval::Hour:
            return c.hour;
        case DateInterval::Minute:
            return c.minute;
        case DateInterval::Second:
            return c.second;
    }
    return 0;
}

}  // namespace sestral
