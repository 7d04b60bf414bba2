#include "shell/help_topics.h"

#include <gtest/gtest.h>

#include "paths.h"
#include "testing/temp_dir.h"
#include "text_helpers.h"

namespace sestral::designer {
namespace {

TEST(HelpTopics, TopicTextsGiveTheirRequests) {
    struct Case {
        const char* topic;
        HelpRequest request;
    };
    const auto context = [](int n) { return HelpRequest{HelpCommand::Context, n}; };
    const Case cases[] = {
        {"Main", context(1)},
        {"main", context(1)},
        {"Contents", {HelpCommand::Contents, 0}},
        {"Contents 3", {HelpCommand::Contents, 0}},
        {"Search", {HelpCommand::Contents, 0}},
        {"Overview", context(40)},
        {"End", {HelpCommand::Quit, 0}},
        {"Design 1", context(12)},
        {"Design 5", context(16)},
        {"Design 6", context(26)},
        {"Design 7", context(27)},
        {"Preferences 4", context(11)},
        {"Preferences 5", context(30)},
        {"Properties 3", context(19)},
        {"Properties 4", context(32)},
        {"Database Manager 3", context(29)},
        {"Database Manager 8", context(22)},
        {"Database Manager 5", context(5)},
        {"Report Scheduler", context(2)},
        {"Edit Schedule 1", context(3)},
        {"Edit Schedule 2", context(41)},
        {"Event Types", context(42)},
        {"Import", context(25)},
        {"Design 0", {}},
        {"Design ", {}},
        {"Design x", {}},
        {"Nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic);
        EXPECT_EQ(helpRequest(c.topic), c.request);
    }
}

// The pages of the help shipped with this build: every context a window can ask for has
// one, and so do the contents.
TEST(HelpTopics, EveryTopicAWindowAsksForHasAPage) {
    const std::string folder = JoinPath(paths::shareFolder(), kHelpFolder);
    EXPECT_TRUE(sestral::test::fileExists(JoinPath(folder, kHelpIndexPage)));
    // The windows written so far: the main window and its Help menu, the Key Features window.
    for (const char* topic : {"Main", "Overview"}) {
        SCOPED_TRACE(topic);
        const HelpRequest request = helpRequest(topic);
        ASSERT_EQ(request.command, HelpCommand::Context);
        const std::string page = helpPageFile(request.context);
        ASSERT_FALSE(page.empty());
        EXPECT_TRUE(sestral::test::fileExists(JoinPath(folder, page))) << page;
    }
    // The pages the tips and notes name, linked from the contents.
    const std::string index = sestral::test::readFile(JoinPath(folder, kHelpIndexPage));
    for (const char* page : {"how-to.html", "substitution-fields.html", "grouping.html", "tracking-jumps.html",
                             "overview.html", "main-window.html"}) {
        SCOPED_TRACE(page);
        EXPECT_TRUE(sestral::test::fileExists(JoinPath(folder, page)));
        EXPECT_NE(index.find(page), std::string::npos);
    }
}

}  // namespace
}  // namespace sestral::designer
