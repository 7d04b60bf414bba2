/*
 * Tests the name checks with tables of cases: each kind's entry rules and the order they are
 * applied in, that New and Rename agree on which printable characters a report name refuses, and
 * the order of the rename rules. Each case runs under SCOPED_TRACE, so a failing expectation names
 * its case.
 */
#include "shell/name_rules.h"

#include <gtest/gtest.h>

namespace sestral::designer {
namespace {

using Result = NameCheck::Result;

TEST(EnteredNames, EachKindHasItsRulesInItsOrder) {
    // Sixty-five characters, one over the report limit; its prefixes give the boundary cases.
    const std::string longReport(65, 'a');
    // Exactly the group limit; one more character gives the too-long case.
    const std::string group255(255, 'g');
    struct Case {
        const char* name;
        const char* kind;
        std::string text;
        Result result;
        std::string message;
        Icon icon;
    };
    // The kind is passed in differing letter case to show that messages echo it as typed. The
    // 65-character report containing "_" shows that the length rule wins over a refused character.
    const Case cases[] = {
        {"trimmed and accepted", "Report", "  Sales  ", Result::Accepted, "", Icon::None},
        {"empty is Cancel", "Report", "   ", Result::Cancelled, "", Icon::None},
        {"apostrophe allowed for reports", "Report", "Bob's", Result::Accepted, "", Icon::None},
        {"the later of [ and ]", "Report", "a[b]", Result::Refused, "You cannot use a ] in Report names.",
         Icon::Critical},
        {"the last in the row's order", "report", "a%b,c", Result::Refused, "You cannot use a % in report names.",
         Icon::Critical},
        {"length before characters", "Report", longReport.substr(0, 60) + "_____", Result::Refused,
         "Report names cannot be longer than 64 characters.", Icon::Critical},
        {"64 characters pass", "Report", longReport.substr(0, 64), Result::Accepted, "", Icon::None},
        {"first character", "Report", "\x01name", Result::Refused, "Report names must begin with a letter or a number",
         Icon::Critical},
        {"group of 255 characters", "Group", group255, Result::Accepted, "", Icon::None},
        {"group too long, no icon", "Group", group255 + "g", Result::Refused,
         "Groups cannot be longer than 255 characters.", Icon::None},
        {"group allows a period", "Group", "AOL.com", Result::Accepted, "", Icon::None},
        {"member with a blank", "URL", "a b", Result::Refused, "You cannot use a [Space] in URL names.",
         Icon::Critical},
        {"member allows an asterisk", "URL", "*.aol.com", Result::Accepted, "", Icon::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NameCheck check = checkEnteredName(c.kind, c.text);
        EXPECT_EQ(check.result, c.result);
        EXPECT_EQ(check.message, c.message);
        EXPECT_EQ(check.icon, c.icon);
    }
    EXPECT_EQ(checkEnteredName("Report", "  Sales  ").name, "Sales");
}

// A name that New refuses for its characters is refused by Rename too, and the other way round.
TEST(EnteredNames, NewAndRenameRefuseTheSameCharactersInReportNames) {
    // Every printable ASCII character except the blank, placed between two letters so the
    // first-character rule and trimming play no part.
    for (int c = 33; c < 127; ++c) {
        const std::string name = std::string("a") + static_cast<char>(c) + "b";
        SCOPED_TRACE(name);
        const bool refusedByNew = checkEnteredName("Report", name).result == Result::Refused;
        // The existence callback always answers false, so only the character rules can refuse
        // here.
        const RenameCheck renamed = checkReportRename("old", name, [](const std::string&) { return false; });
        EXPECT_EQ(refusedByNew, renamed.result == RenameCheck::Result::Refused);
    }
}

TEST(ReportRenames, TheRulesApplyInTheirOrder) {
    // "abc" is also the old name, so "ABC" checks that the old name is tested before the existence
    // callback.
    const auto exists = [](const std::string& name) { return name == "Daily" || name == "abc"; };
    using R = RenameCheck::Result;
    struct Case {
        std::string text;
        R result;
        std::string message;
    };
    // The rows follow the order in which the rules apply: empty, unchanged, taken, then the
    // report-name rules.
    const Case cases[] = {
        {"  ", R::Refused, "The report must have a name."},
        {"ABC", R::Unchanged, ""},
        {"Daily", R::Refused, "There is already a report with that name."},
        {"a.b_c", R::Refused, "You cannot use a _ in a report name."},
        {"Bob's", R::Rename, ""},
        {std::string(64, 'x'), R::Rename, ""},
        {std::string(65, 'x'), R::Refused, "A report name cannot be longer than 64 characters."},
        {"\tTabbed", R::Refused, "A report name must begin with a letter or a number"},
        {"  New name ", R::Rename, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RenameCheck check = checkReportRename("abc", c.text, exists);
        EXPECT_EQ(check.result, c.result);
        EXPECT_EQ(check.message, c.message);
    }
    // The name comes back trimmed whatever the result.
    EXPECT_EQ(checkReportRename("abc", "  New name ", exists).name, "New name");
}

}  // namespace
}  // namespace sestral::designer
