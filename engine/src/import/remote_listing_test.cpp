/*
 * Checks ParseListingLine against a table of listing lines, each with the name, date and size it
 * must give at one fixed `now`. The cases cover Unix lines with and without a year, TAB
 * separators, names holding blanks or date-like words, a link, a directory, "..", a name with "/",
 * a date that cannot be read and a month in another language. They also cover DOS lines for a file
 * and a directory, and a line of neither form that is read word by word.
 */
#include "import/remote_listing.h"

#include <gtest/gtest.h>

#include "datetime.h"

namespace orvasta {
namespace {

using sestral::makeDateTime;

TEST(ListingLines, UnixAndDosFormsWithTheirNamesDatesAndSizes) {
    // June 1, noon, decides the year of a Unix date written without one: "Dec 15 12:30" this year
    // would be December 2026, more than a day ahead, so it reads as 2025, while "Mar 15 12:30"
    // stays in 2026.
    const DateTime now = makeDateTime(2026, 6, 1, 12);
    const DateTime unknown = kUnknownListingDate;
    // A size of -1 or the unknown date stands where the line gives none; for "someday" no four
    // words read as size, month, day and time, so the line falls to the word-by-word reading,
    // which reads no size.
    const struct {
        const char* line;
        const char* name;
        DateTime date;
        std::int64_t size;
    } cases[] = {
        {"-rw-r--r--   1 owner group     1024 Mar 15 12:30 access.log", "access.log", makeDateTime(2026, 3, 15, 12, 30), 1024},
        {"-rw-r--r--   1 owner group     1024 Mar 15  2025 last.log", "last.log", makeDateTime(2025, 3, 15), 1024},
        {"-rw-r--r--   1 owner group     1024 Mar 15  2001 old.log", "old.log", makeDateTime(2001, 3, 15), 1024},
        {"-rw-r--r--   1 owner group     1024 Dec 15 12:30 december.log", "december.log",
         makeDateTime(2025, 12, 15, 12, 30), 1024},
        {"-rw-r--r--   1 owner group        5 Mar 26 12:30 small.log", "small.log", makeDateTime(2026, 3, 26, 12, 30), 5},
        {"-rw-r--r--\t1\towner\tgroup\t5\tJan\t2\t08:00\ttabs.log", "tabs.log", makeDateTime(2026, 1, 2, 8), 5},
        {"-rw-r--r--   1 owner group     2048 Mar 15 12:30 access 2026-11.log", "access 2026-11.log",
         makeDateTime(2026, 3, 15, 12, 30), 2048},
        {"-rw-r--r--   1 may   staff       10 Mar 15 12:30 Jun 1 12:00 x.log", "Jun 1 12:00 x.log",
         makeDateTime(2026, 3, 15, 12, 30), 10},
        {"lrwxrwxrwx   1 owner group       10 Mar 15 12:30 current log -> access.log", "current log",
         makeDateTime(2026, 3, 15, 12, 30), 10},
        {"drwxr-xr-x   2 owner group     4096 Mar 15 12:30 archive", "", makeDateTime(2026, 3, 15, 12, 30), 4096},
        {"-rw-r--r--   1 owner group     1024 Mar 15 12:30 ..", "", makeDateTime(2026, 3, 15, 12, 30), 1024},
        {"-rw-r--r--   1 owner group     1024 Mar 15 12:30 a/b.log", "", makeDateTime(2026, 3, 15, 12, 30), 1024},
        {"-rw-r--r--   1 owner group     1024 someday access.log", "access.log", unknown, -1},
        {"-rw-r--r--   1 owner group      300 M\xc3\xa4r 15 12:30 access 2026-03.log", "access 2026-03.log", unknown, 300},
        {"03-15-26  12:30PM                 1024 in260315.log", "in260315.log", makeDateTime(2026, 3, 15, 12, 30), 1024},
        {"03-15-01  09:05AM                 7 in 2001.log", "in 2001.log", makeDateTime(2001, 3, 15, 9, 5), 7},
        {"03-14-26  09:05AM       <DIR>          archive", "", makeDateTime(2026, 3, 14, 9, 5), -1},
        {"2026-03-15 12:30 access.log", "access.log", makeDateTime(2026, 3, 15, 12, 30), -1},
    };
    // The line is streamed into each failure so that the case that failed is named; with owner
    // "may", the first size-month-day-time run is the one after "10", so "Jun 1 12:00" stays in
    // the name.
    for (const auto& c : cases) {
        const ListingLine parsed = ParseListingLine(c.line, now);
        EXPECT_EQ(parsed.name, c.name) << c.line;
        EXPECT_EQ(parsed.date, c.date) << c.line;
        EXPECT_EQ(parsed.size, c.size) << c.line;
    }
}

}  // namespace
}  // namespace orvasta
