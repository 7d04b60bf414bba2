/*
 * Checks that formatted dates read back unchanged and that parsing accepts only the three stored
 * layouts.
 */
#include "db/date_text.h"

#include <gtest/gtest.h>

#include "datetime.h"

namespace sestral::db {
namespace {

TEST(DateText, StoredFormRoundTrips) {
    // Covers the earliest sample year, an ordinary time, a leap day and the last second of year
    // 9999.
    for (DateTime t : {makeDateTime(1900, 1, 1), makeDateTime(1997, 5, 3, 14, 5, 9), makeDateTime(2000, 2, 29, 23, 59, 59),
                       makeDateTime(9999, 12, 31, 23, 59, 59)}) {
        std::string text = formatDateText(t);
        EXPECT_EQ(text.size(), kDateTextLength) << text;
        EXPECT_EQ(parseDateText(text), t) << text;
    }
    EXPECT_EQ(formatDateText(makeDateTime(1900, 1, 1)), "1900-01-01 00:00:00");
    // Year 100 must come out zero-padded to four digits.
    EXPECT_EQ(formatDateText(makeDateTime(100, 3, 4, 5, 6, 7)), "0100-03-04 05:06:07");
}

TEST(DateText, ReadsOnlyTheStoredForms) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Each rejected case breaks one rule: a day that does not exist, hour 24, unpadded fields, a
    // two-digit year, a trailing zone, wrong separators or empty text.
    const Case cases[] = {
        {"1997-05-03 14:05:09", true}, {"1997-05-03T14:05:09", true}, {"1997-05-03 14:05", true},
        {"1997-05-03", true},          {"1997-02-29", false},         {"1997-05-03 24:00:00", false},
        {"1997-5-3", false},           {"97-05-03", false},           {"1997-05-03 14:05:09Z", false},
        {"1997/05/03", false},         {"1997-05-03 14:5:09", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(parseDateText(c.text).has_value(), c.valid) << c.text;
    EXPECT_EQ(parseDateText("1997-05-03 14:05"), makeDateTime(1997, 5, 3, 14, 5));
}

}  // namespace
}  // namespace sestral::db
