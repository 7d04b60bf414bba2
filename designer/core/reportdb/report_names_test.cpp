/*
 * Checks reportNameProblem against a table of names and the messages expected for them. Also
 * checks uniqueName against a fixed set of taken names, including names cut to 64 characters where
 * each accented letter takes two bytes.
 */
#include "reportdb/report_names.h"

#include <gtest/gtest.h>

#include <set>

namespace sestral::designer {
namespace {

TEST(ReportNames, TheRulesOfAReportName) {
    struct Case {
        std::string name;
        const char* problem;
    };
    // The accented case has 8 characters before 56 x's, which makes 64 characters but more than 64
    // bytes, so it passes. a[b]c holds both brackets, and the message names ] because it comes
    // later in the refused list.
    const Case cases[] = {
        {"Sales 'West' (2)", ""},
        {std::string(64, 'a'), ""},
        {"Ünïcödé " + std::string(56, 'x'), ""},
        {std::string(65, 'a'), "A report name cannot be longer than 64 characters."},
        {"", "The report must have a name."},
        {" Lead", "A report name must begin with a letter or a number"},
        {"a[b]c", "You cannot use a ] in a report name."},
        {"a\"b.c", "You cannot use a . in a report name."},
        {"under_score", "You cannot use a _ in a report name."},
        {"50%", "You cannot use a % in a report name."},
    };
    for (const Case& c : cases) EXPECT_EQ(reportNameProblem(c.name), c.problem) << c.name;
}

TEST(ReportNames, UniqueNamesCountUpAndStayWithinTheLimit) {
    std::string accents;
    for (int i = 0; i < 64; ++i) accents += "\u00e9";
    const std::set<std::string> taken = {"Daily", "Daily (1)", std::string(64, 'L'), std::string(60, 'L') + " (1)",
                                         accents};
    auto isTaken = [&](const std::string& n) { return taken.count(n) > 0; };
    EXPECT_EQ(uniqueName("Weekly", isTaken), "Weekly");
    // Daily and Daily (1) are both taken, so the loop goes on to n = 2.
    EXPECT_EQ(uniqueName("Daily", isTaken), "Daily (2)");
    // The 64 L's are taken and 60 L's plus " (1)" is taken too, so n = 2 gives 60 L's plus " (2)".
    EXPECT_EQ(uniqueName(std::string(64, 'L'), isTaken), std::string(60, 'L') + " (2)");
    // The 70 M's are cut to 64, which is free, so no suffix is added.
    EXPECT_EQ(uniqueName(std::string(70, 'M'), isTaken), std::string(64, 'M'));
    const std::string cut = uniqueName(accents, isTaken);
    // Each é is two bytes, so the 60 characters that fit before " (1)" are 120 bytes.
    EXPECT_EQ(cut, accents.substr(0, 120) + " (1)");
    EXPECT_EQ(characterCount(cut), 64u);
}

}  // namespace
}  // namespace sestral::designer
