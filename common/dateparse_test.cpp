/*
 * Pins down the forms parseDate accepts and rejects with case tables, and checks that it reads
 * back text written by the date formatting.
 */
#include "dateparse.h"

#include <gtest/gtest.h>

#include "datetime.h"
#include "vbdate.h"

namespace sestral {
namespace {

using orvasta::DateTime;

// The two-digit years 29 and 30 fall on either side of the century pivot. The last three cases
// show currentYear used only when no year is written.
TEST(ParseDate, AcceptedForms) {
    struct Case {
        const char* text;
        DateTime expected;
        int currentYear = 0;
    } cases[] = {
        {"1997-05-03", makeDateTime(1997, 5, 3)},
        {"1997-05-03 14:05", makeDateTime(1997, 5, 3, 14, 5)},
        {"1997-05-03 14:05:09", makeDateTime(1997, 5, 3, 14, 5, 9)},
        {"  1997-5-3\t 9:05  ", makeDateTime(1997, 5, 3, 9, 5)},
        {"1997/05/03", makeDateTime(1997, 5, 3)},
        {"2000-02-29 23:59:59", makeDateTime(2000, 2, 29, 23, 59, 59)},
        {"5/3/1997", makeDateTime(1997, 5, 3)},
        {"05/03/97", makeDateTime(1997, 5, 3)},
        {"5/3/29", makeDateTime(2029, 5, 3)},
        {"5/3/30", makeDateTime(1930, 5, 3)},
        {"5/3/00", makeDateTime(2000, 5, 3)},
        {"5-3-97 1:55PM", makeDateTime(1997, 5, 3, 13, 55)},
        {"5/3/1997 12:00 AM", makeDateTime(1997, 5, 3, 0, 0)},
        {"5/3/1997 12:30:15 pm", makeDateTime(1997, 5, 3, 12, 30, 15)},
        {"5/3/1997 2:05 a", makeDateTime(1997, 5, 3, 2, 5)},
        {"14:05", makeDateTime(1899, 12, 30, 14, 5)},
        {"2 PM", makeDateTime(1899, 12, 30, 14)},
        {"17-Apr-97", makeDateTime(1997, 4, 17)},
        {"17 april 1997 08:00", makeDateTime(1997, 4, 17, 8)},
        {"April 17, 1997", makeDateTime(1997, 4, 17)},
        {"APR 17 1997 2:05:09 PM", makeDateTime(1997, 4, 17, 14, 5, 9)},
        {"Thursday, April 17, 1997", makeDateTime(1997, 4, 17)},
        {"Thu 4/17/97", makeDateTime(1997, 4, 17)},
        {"May 3 14:05", makeDateTime(2024, 5, 3, 14, 5), 2024},
        {"May 3", makeDateTime(2024, 5, 3), 2024},
        {"May 3 1997", makeDateTime(1997, 5, 3), 2024},
    };
    for (const auto& c : cases) {
        auto d = parseDate(c.text, c.currentYear);
        ASSERT_TRUE(d) << c.text;
        // Compared as ISO text, so a mismatch prints a readable date instead of a count of
        // seconds.
        EXPECT_EQ(isoDateTimeText(*d), isoDateTimeText(c.expected)) << c.text;
    }
}

TEST(ParseDate, RejectedForms) {
    // Each entry breaks one rule: an impossible day or time, a three-digit or too-small year,
    // mixed separators, trailing text, a wrong weekday, or a missing year.
    const char* cases[] = {
        "",
        "   ",
        "abc",
        "2/30/1997",
        "1900-02-29",
        "13/1/1997",
        "0/1/1997",
        "Apr 31 1997",
        "1997-05-03 24:00",
        "1997-05-03 12:60",
        "1997-05-03 12:05:60",
        "1997-05-03 14:5",
        "1997-05-03T14:05",
        "13:00 PM",
        "0:30 AM",
        "14",
        "5/3/197",
        "5/3-1997",
        "5/3",
        "0097-05-03",
        "5/3/1997 extra",
        "5/3/1997 14:05 XM",
        "Friday, April 17, 1997",
        "Friday",
        "May 3",
        "May 3, 14:05",
        "Mayday 3 1997",
        "1997-05-03 -1",
    };
    // parseDate runs with the default currentYear of 0, which is why "May 3" is rejected here
    // though accepted above.
    for (const char* text : cases) EXPECT_FALSE(parseDate(text)) << text;
}

TEST(ParseDate, ReadsWhatTheDateFormatsWrite) {
    const DateTime t = makeDateTime(1997, 4, 17, 14, 5, 9);
    // The ISO text of a moment parses back to the same seconds.
    EXPECT_EQ(parseDate(isoDateTimeText(t)), t);
    // The US form with a 12-hour clock gives the same moment.
    EXPECT_EQ(parseDate("4/17/1997 2:05:09 PM"), t);
}

}  // namespace
}  // namespace sestral
