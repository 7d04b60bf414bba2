/*
 * Converts DateTime values to and from the stored 19-character text "yyyy-mm-dd hh:nn:ss".
 * formatDateText splits the time with toCivil and writes into a caller buffer, which the string
 * overload wraps; parseDateText checks the fixed layout, fills a CivilTime and hands it to
 * isValidCivil and makeDateTime.
 */
#include "db/date_text.h"

#include <algorithm>
#include <cstdio>

#include "datetime.h"

namespace sestral::db {

namespace {

// Reads count decimal digits from pos with no bounds check, so the caller must check the length
// first; a non-digit fails and leaves out untouched.
bool readDigits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
    int n = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    out = n;
    return true;
}

}  // namespace

std::size_t formatDateText(orvasta::DateTime t, char* out) {
    CivilTime c = toCivil(t);
    if (c.year < 0 || c.year > 9999) {
        // Years outside 0..9999 do not fit four digits; snprintf writes at most 19 characters plus
        // NUL, so a year such as 10000 is cut at 19 and the return is capped to match.
        int n = std::snprintf(out, kDateTextLength + 1, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day,
                              c.hour, c.minute, c.second);
        return n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), kDateTextLength);
    }
    // Every stored request's date passes here: written digit by digit, without printf.
    auto put = [&out](std::size_t at, int value, int digits) {
        // Fills digits right to left, dividing by ten each step, so put(0, 100, 4) writes "0100".
        for (int i = digits - 1; i >= 0; --i, value /= 10) out[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    put(0, c.year, 4);
    out[4] = '-';
    put(5, c.month, 2);
    out[7] = '-';
    put(8, c.day, 2);
    out[10] = ' ';
    put(11, c.hour, 2);
    out[13] = ':';
    put(14, c.minute, 2);
    out[16] = ':';
    put(17, c.second, 2);
    out[kDateTextLength] = '\0';
    return kDateTextLength;
}

std::string formatDateText(orvasta::DateTime t) {
    char buf[kDateTextLength + 1];
    return std::string(buf, formatDateText(t, buf));
}

std::optional<orvasta::DateTime> parseDateText(std::string_view text) {
    // Only the three fixed lengths pass, which keeps every index read below inside the text.
    if (text.size() != 10 && text.size() != 16 && text.size() != 19) return std::nullopt;
    CivilTime c;
    if (!readDigits(text, 0, 4, c.year) || text[4] != '-' || !readDigits(text, 5, 2, c.month) ||
        text[7] != '-' || !readDigits(text, 8, 2, c.day))
        return std::nullopt;
    if (text.size() > 10) {
        if ((text[10] != ' ' && text[10] != 'T') || !readDigits(text, 11, 2, c.hour) || text[13] != ':' ||
            !readDigits(text, 14, 2, c.minute))
            return std::nullopt;
        if (text.size() == 19 && (text[16] != ':' || !readDigits(text, 17, 2, c.second))) return std::nullopt;
    }
    // Rejects dates that cannot exist, such as 1997-02-29 or hour 24; fields absent from a shorter
    // form keep CivilTime's defaults.
    if (!isValidCivil(c)) return std::nullopt;
    return makeDateTime(c);
}

}  // namespace sestral::db
