/*
 * Reads a date and/or time from text with a small cursor class. parseDate skips blanks, takes an
 * optional weekday name, tries four date forms and then an optional time, and requires that only
 * blanks remain. Every reader rewinds on failure, so the alternatives are tried one after another
 * from the same position. The calendar check and the named weekday check come only at the end.
 */
#include "dateparse.h"

#include <cctype>

#include "vbdate.h"

namespace sestral {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Lowers ASCII letters only, so matching does not depend on the machine's locale.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// A cursor over the text; every reader either consumes what it recognises and returns
// true, or leaves the position alone and returns false.
class Reader {
public:
    explicit Reader(const std::string& s) : m_s(s) {}

    bool atEnd() const { return m_pos >= m_s.size(); }
    char peek(size_t ahead = 0) const { return m_pos + ahead < m_s.size() ? m_s[m_pos + ahead] : '\0'; }
    size_t pos() const { return m_pos; }
    void reset(size_t p) { m_pos = p; }

    bool blanks() {
        size_t start = m_pos;
        while (!atEnd() && isBlank(m_s[m_pos])) ++m_pos;
        return m_pos > start;
    }

    bool ch(char c) {
        if (peek() != c) return false;
        ++m_pos;
        return true;
    }

    // A run of digits of length minDigits..maxDigits (the run must end there).
    bool number(int& value, int& digits, int minDigits, int maxDigits) {
        // The whole digit run is measured first, so "1997" offered to a 1..2 digit field fails
        // rather than being split into "19" and "97".
        size_t p = m_pos;
        while (p < m_s.size() && isDigit(m_s[p])) ++p;
        const int n = static_cast<int>(p - m_pos);
        if (n < minDigits || n > maxDigits) return false;
        value = 0;
        for (size_t i = m_pos; i < p; ++i) value = value * 10 + (m_s[i] - '0');
        digits = n;
        m_pos = p;
        return true;
    }

    std::string word() {
        size_t p = m_pos;
        while (p < m_s.size() && isAlpha(m_s[p])) ++p;
        std::string w = m_s.substr(m_pos, p - m_pos);
        m_pos = p;
        return w;
    }

private:
    const std::string& m_s;
    size_t m_pos = 0;
};

// 1..12 for a month name written in full or as its first three letters, else 0.
int monthFromName(const std::string& word) {
    const std::string w = lower(word);
    for (int m = 1; m <= 12; ++m) {
        // The whole word must match, so "Mayday" gives 0 rather than May.
        if (w == lower(monthName(m)) || w == lower(monthName(m, true))) return m;
    }
    return 0;
}

int weekdayFromName(const std::string& word) {
    const std::string w = lower(word);
    for (int d = 1; d <= 7; ++d) {
        if (w == lower(weekdayName(d)) || w == lower(weekdayName(d, true))) return d;
    }
    return 0;
}

bool readMonthName(Reader& r, int& month) {
    size_t start = r.pos();
    month = monthFromName(r.word());
    if (month == 0) r.reset(start);
    return month != 0;
}

// Two or four digits; two-digit years fall in 1930..2029.
bool readYear(Reader& r, int& year) {
    int value = 0, digits = 0;
    size_t start = r.pos();
    // Three digits are refused, so "5/3/197" fails instead of being read as the year 197.
    if (!r.number(value, digits, 2, 4) || digits == 3) {
        r.reset(start);
        return false;
    }
    if (digits == 2) {
        // E.g. 29 gives 2029 and 30 gives 1930.
        year = value < 30 ? 2000 + value : 1900 + value;
    } else {
        // Four digits below 100, such as "0097", are refused, keeping years within 100..9999.
        if (value < 100) {
            r.reset(start);
            return false;
        }
        year = value;
    }
    return true;
}

struct DatePart {
    int year = 0, month = 0, day = 0;
};

// 1997-05-03 or 1997/5/3.
bool readIsoDate(Reader& r, DatePart& d) {
    size_t start = r.pos();
    int digits = 0;
    // The separator is looked for four characters ahead, so only a four-digit year starts this
    // form and "5/3/1997" is left to the month/day/year reader.
    char sep = r.peek(4);
    if ((sep == '-' || sep == '/') && r.number(d.year, digits, 4, 4) && d.year >= 100 && r.ch(sep) &&
        r.number(d.month, digits, 1, 2) && r.ch(sep) && r.number(d.day, digits, 1, 2))
        return true;
    r.reset(start);
    return false;
}

// 5/3/1997, 5/3/97, 5-3-97.
bool readUsDate(Reader& r, DatePart& d) {
    size_t start = r.pos();
    int digits = 0;
    if (r.number(d.month, digits, 1, 2)) {
        char sep = r.peek();
        if ((sep == '/' || sep == '-') && r.ch(sep) && r.number(d.day, digits, 1, 2) && r.ch(sep) &&
            readYear(r, d.year))
            return true;
    }
    r.reset(start);
    return false;
}

// 3-May-97, 3 May 1997, 3/May/1997.
bool readDayMonthNameDate(Reader& r, DatePart& d) {
    size_t start = r.pos();
    int digits = 0;
    if (r.number(d.day, digits, 1, 2)) {
        char sep = r.peek();
        bool ok = false;
        if (sep == '-' || sep == '/') {
            ok = r.ch(sep) && readMonthName(r, d.month) && r.ch(sep);
        } else if (isBlank(sep)) {
            // In the spaced form the blanks around the month name are required, as in "3 May
            // 1997".
            ok = r.blanks() && readMonthName(r, d.month) && r.blanks();
        }
        if (ok && readYear(r, d.year)) return true;
    }
    r.reset(start);
    return false;
}

// May 3, 1997 / May 3 1997 / May 3 (with a current year).
bool readMonthNameFirstDate(Reader& r, DatePart& d, int currentYear) {
    size_t start = r.pos();
    int digits = 0;
    if (readMonthName(r, d.month)) {
        r.blanks();
        if (r.number(d.day, digits, 1, 2)) {
            size_t afterDay = r.pos();
            // A comma after the day means a year must follow: "May 3, 14:05" is refused rather
            // than taking currentYear.
            bool comma = r.ch(',');
            r.blanks();
            // A number followed by ":" is the time, not the year.
            size_t yearStart = r.pos();
            if (readYear(r, d.year)) {
                // A year followed by ":" is really an hour, as in "May 3 14:05", so it is put back
                // for readTime.
                if (r.peek() != ':') return true;
                r.reset(yearStart);
            }
            if (currentYear != 0 && !comma) {
                r.reset(afterDay);
                d.year = currentYear;
                return true;
            }
        }
    }
    r.reset(start);
    return false;
}

// 14:05, 14:05:09, 2:05 PM, 2 PM, 2:05p. Returns seconds since midnight.
bool readTime(Reader& r, int& seconds) {
    size_t start = r.pos();
    int hour = 0, minute = 0, second = 0, digits = 0;
    if (!r.number(hour, digits, 1, 2)) return false;
    bool hasMinutes = false;
    if (r.ch(':')) {
        // Minutes and seconds need exactly two digits, so "14:5" fails.
        if (!r.number(minute, digits, 2, 2)) {
            r.reset(start);
            return false;
        }
        hasMinutes = true;
        if (r.ch(':') && !r.number(second, digits, 2, 2)) {
            r.reset(start);
            return false;
        }
    }
    size_t beforeMarker = r.pos();
    // The marker is taken with or without a blank before it, so both "1:55PM" and "2:05 p" read.
    r.blanks();
    const std::string marker = lower(r.word());
    bool am = marker == "am" || marker == "a";
    bool pm = marker == "pm" || marker == "p";
    if (!am && !pm) r.reset(beforeMarker);
    if (am || pm) {
        if (hour < 1 || hour > 12) {
            r.reset(start);
            return false;
        }
        // 12 AM becomes 0 and 12 PM stays 12; e.g. 2 PM gives 2 % 12 + 12 = 14.
        hour = hour % 12 + (pm ? 12 : 0);
    } else if (!hasMinutes) {
        r.reset(start);
        return false;
    }
    // Without a marker, two digits allow an hour up to 99, so 24:00 is refused here, and so is a
    // minute or second of 60.
    if (hour > 23 || minute > 59 || second > 59) {
        r.reset(start);
        return false;
    }
    seconds = hour * 3600 + minute * 60 + second;
    return true;
}

}  // namespace

std::optional<orvasta::DateTime> parseDate(const std::string& text, int currentYear) {
    Reader r(text);
    r.blanks();

    // A leading day name ("Saturday, May 3, 1997") must name the date's own weekday.
    int namedWeekday = 0;
    if (isAlpha(r.peek())) {
        size_t start = r.pos();
        // A leading word that is not a weekday is given back, so that a month name can be read
        // from it.
        namedWeekday = weekdayFromName(r.word());
        if (namedWeekday != 0) {
            r.ch(',');
            // The day name must be followed by blanks, with an optional comma first: both "Thu
            // 4/17/97" and "Thursday, April 17, 1997" qualify.
            if (!r.blanks()) return std::nullopt;
        } else {
            r.reset(start);
        }
    }

    DatePart d;
    bool hasDate = readIsoDate(r, d) || readUsDate(r, d) || readDayMonthNameDate(r, d) ||
                   readMonthNameFirstDate(r, d, currentYear);
    // A weekday name without a date, such as "Friday", is rejected rather than read as a time.
    if (!hasDate && namedWeekday != 0) return std::nullopt;

    int seconds = 0;
    bool hasTime = false;
    if (hasDate) {
        size_t afterDate = r.pos();
        // A time after a date must be separated by blanks, so "1997-05-03T14:05" fails.
        if (r.blanks() && readTime(r, seconds)) {
            hasTime = true;
        } else {
            r.reset(afterDate);
        }
    } else {
        hasTime = readTime(r, seconds);
    }
    if (!hasDate && !hasTime) return std::nullopt;
    r.blanks();
    if (!r.atEnd()) return std::nullopt;

    if (!hasDate) return orvasta::DateTime{kZeroDate.seconds + seconds};
    // Month and day are checked only here, so 2/30/1997 and 1900-02-29 get this far and then fail.
    if (!isValidCivil(CivilTime{d.year, d.month, d.day, 0, 0, 0})) return std::nullopt;
    orvasta::DateTime result{makeDateTime(d.year, d.month, d.day).seconds + seconds};
    // E.g. "Friday, April 17, 1997" fails because 1997-04-17 is a Thursday.
    if (namedWeekday != 0 && weekday(result) != namedWeekday) return std::nullopt;
    return result;
}

}  // namespace sestral
