#include "preferences/options_rules.h"

#include <gtest/gtest.h>

namespace sestral::designer {
namespace {

TEST(OptionsRules, TheRefusalsOfOk) {
    struct Case {
        const char* log;
        const char* database;
        bool logInFile;
        const char* refusal;  // the start of the message, "" when accepted
    };
    const Case cases[] = {
        {"/var/log/ST4UNST.LOG", "", true, "/var/log/ST4UNST.LOG is not a web server log file;"},
        {" st4unst.000 ", "", false, "st4unst.000 is not a web server log file;"},
        {"st4unst", "", true, ""},
        {"/var/log/st4unst2.log", "", true, ""},
        {"stats.qxd", "stats.qxd", true, "You've used the same file name"},
        {"stats.qxd", "  stats.qxd ", true, "You've used the same file name"},
        {"stats.qxd", "stats.qxd", false, ""},
        {"", "", true, ""},
        {"access.log", "stats.qxd", true, ""},
    };
    for (const Case& c : cases) {
        const std::string refusal = optionsRefusal(c.log, c.database, c.logInFile, true);
        EXPECT_EQ(refusal.substr(0, std::string(c.refusal).size()), c.refusal) << c.log;
        EXPECT_EQ(refusal.empty(), std::string(c.refusal).empty()) << c.log;
    }
}

TEST(OptionsRules, VisitLength) {
    const std::pair<const char*, int> cases[] = {{"15", 15}, {" 30 ", 30}, {"abc", 60}, {"", 60},
                                                 {"12.5", 60}, {"-", 60},   {"+45", 45}};
    for (const auto& [text, minutes] : cases) EXPECT_EQ(visitLengthFromText(text), minutes) << text;
}

}  // namespace
}  // namespace sestral::designer
