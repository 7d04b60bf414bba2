// The one reading of dates and times from text. Every place that takes a date typed by a
// user, written in a log line or an FTP listing, or kept as text in a setting goes
// through parseDate, so they all accept the same forms. Fixed US English, independent of
// the machine's locale.
#pragma once

#include <optional>
#include <string>

#include "orvasta/value.h"

namespace sestral {

// Accepted, with blanks around the whole text ignored and month and day names in any case:
//   1997-05-03, 1997/5/3               year first (four digits), then month and day
//   5/3/1997, 5/3/97, 5-3-97           month/day/year (the two separators alike)
//   3-May-97, 3 May 1997               day, month name, year
//   May 3, 1997, May 3 1997            month name, day, year
//   Saturday, May 3, 1997              a leading day name, which must be the date's own
// each optionally followed by blanks and a time:
//   14:05, 14:05:09, 2:05 PM, 2:05:09pm, 2 PM, 2:05 p
// or a time alone, which gives that time on 1899-12-30 (the date of a time without date).
// Names may be written in full or as their first three letters. Minutes and seconds have
// two digits; with AM/PM the hour is 1..12, without it 0..23.
// Years: four digits (100..9999) or two digits, 00-29 being 2000-2029 and 30-99 1930-1999.
// A month name and a day without a year ("May 3", "May 3 14:05", as FTP listings write
// recent files) take currentYear when it is given (non-zero) and are rejected otherwise.
// Anything else, and every impossible date or time (2/30/1997, 24:00, 13:00 PM), gives
// nothing.
std::optional<orvasta::DateTime> parseDate(const std::string& text, int currentYear = 0);

}  // namespace sestral
