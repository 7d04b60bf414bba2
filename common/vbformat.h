// Values as text and text as values, in the fixed US English rules of the system:
// the Format patterns of reports, labels and file names, the general text form of every
// kind of value, and the ordinary comparison of values. Nothing here reads the machine's
// locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "orvasta/value.h"

namespace sestral {

using orvasta::Value;

// Formats a value by a pattern.
//
// Named formats (without case): "General Number", "Currency" ($#,##0.00;($#,##0.00)),
// "Fixed" (0.00), "Standard" (#,##0.00), "Percent" (0.00%), "Scientific" (0.00E+00),
// "Yes/No", "True/False", "On/Off", "General Date", "Long Date" (dddd, mmmm d, yyyy),
// "Medium Date" (dd-mmm-yy), "Short Date" (m/d/yyyy), "Long Time" (h:nn:ss AM/PM),
// "Medium Time" (hh:nn AM/PM), "Short Time" (hh:nn). An empty pattern gives valueToText.
//
// A pattern with a digit placeholder ("0" or "#") is a number pattern; otherwise one with
// date letters (d m y h n s w q c ttttt, AM/PM) is a date pattern; see vbFormatNumber and
// vbFormatDate. Dates take number patterns as serial days, numbers take date patterns as
// serial days; text that reads as a number (or, for date patterns, as a date) is formatted
// as such, and other text comes back unchanged. Null gives the fourth section of a number
// pattern, else "" (as does Empty).
std::string vbFormat(const Value& v, const std::string& fmt, int firstDayOfWeek = 1);

// Number patterns: up to four sections separated by ";" (positive; negative; zero; Null).
// An empty or missing negative section gives the positive one with "-" in front; a zero
// section applies to exactly zero. Within a section:
//   0      a digit, or 0 where the number has none; #  a digit, or nothing
//   .      the decimal point (kept even when no decimal digit follows: 5 by "#.##" is "5.")
//   ,      between integer placeholders: thousands separators; after the last one: divide
//          by 1000 for each
//   %      multiply by 100 and show "%"
//   E+ E- e+ e-   scientific form with the placeholders that follow as exponent digits
//   "..." and \c   literal text; any other character stands for itself
// The integer part shows every digit from the first "0" placeholder on (so "0#" gives "05"
// and "00" for 0) and more digits when the number needs them; "#" decimals drop trailing
// zeros. Rounding is half away from zero on the number's shortest decimal form of at most
// 15 significant digits (1.005 by "0.00" is "1.01"). A number that rounds to nothing but
// zeros shows no minus sign.
std::string vbFormatNumber(double number, const std::string& fmt);
std::string vbFormatNumber(std::int64_t number, const std::string& fmt);

// Date patterns, letters without case:
//   d dd ddd dddd   day 3, 03, Sat, Saturday; ddddd short date; dddddd long date
//   m mm mmm mmmm   month 5, 05, May, May; m and mm right after an hour token (any literal
//                   text between) are minutes, so "hh:mm:ss" reads as "hh:nn:ss"
//   y yy yyyy       day of year, 97, 1997;   q quarter;   w weekday 1..7;  ww week 1..54
//   h hh n nn s ss  hour, minute, second;   ttttt long time;   c general date
//   AM/PM am/pm A/P a/p AMPM   12-hour clock and its marker, in the pattern's own case
//   / : "..." \c    date and time separators and literal text; other characters stand
//                   for themselves
// "w" and "ww" count from firstDayOfWeek (1 = Sunday .. 7; 0 = Sunday); week 1 holds
// 1 January. Throws std::invalid_argument for another first day.
std::string vbFormatDate(orvasta::DateTime t, const std::string& fmt, int firstDayOfWeek = 1);

// The general text form of a value:
//   Empty, Null  ""        text  itself        integer  decimal digits
//   double  up to 15 significant digits without trailing zeros ("0.5", "-2",
//           "0.0001"); the exponent form below 0.0001 and from 1E+15 on ("1E-05", "1E+20")
//   Boolean "True"/"False"
//   date    "m/d/yyyy", then " h:nn:ss AM/PM" when the time is not midnight; a date on
//           1899-12-30 (a time without a date) gives the time alone.
std::string valueToText(const Value& v);

// A value as a number: integers, doubles, dates as serial days, True -1 and False 0,
// Empty 0, Null nothing. Text must be a whole number form, with blanks around it ignored:
// an optional sign, digits (with "," only as thousands separators between groups of three),
// an optional decimal point with digits, an optional exponent (E or e, optional sign,
// digits); at least one digit before or after the point. Anything else gives nothing.
std::optional<double> valueToNumber(const Value& v);

// A value as a date: dates as they are, text by parseDate, numbers and Booleans as serial
// days (within the years 100..9999), Empty as 1899-12-30 00:00:00, Null nothing.
std::optional<orvasta::DateTime> valueToDate(const Value& v);

enum class TextCompare {
    Binary,      // byte order: "B" < "a"
    IgnoreCase,  // ASCII letters folded, then byte order
};

// The ordinary ordering of two values, -1, 0 or 1: integers, doubles, Booleans (-1/0) and
// dates (serial days) compare as numbers, texts as texts, and any number-like value is
// below any text. Empty counts as 0 beside a number and as "" beside a text. Null is equal
// to Null and below everything else (a comparison with Null has no value; sorting needs a
// place for it).
int compareValues(const Value& a, const Value& b, TextCompare mode = TextCompare::Binary);

}  // namespace sestral
