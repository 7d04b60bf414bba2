// The small rules of the designer's windows that need no window: the command line, the tip
// of the day, the progress window's view and bar, and unattended prompts.
#include <gtest/gtest.h>

#include "shell/command_line.h"
#include "orvasta/texts.h"
#include "run/progress.h"
#include "shell/prompts.h"
#include "shell/tips.h"

namespace sestral::designer {
namespace {

TEST(CommandLine, ServiceInAnyCaseElseAReportName) {
    struct Case {
        std::vector<const char*> argv;
        StartMode mode;
        std::string text;
    };
    const Case cases[] = {
        {{"vorrel"}, StartMode::Interactive, ""},
        {{"vorrel", "  "}, StartMode::Interactive, ""},
        {{"vorrel", "/service"}, StartMode::Service, "/service"},
        {{"vorrel", " /SERVICE "}, StartMode::Service, "/SERVICE"},
        {{"vorrel", "/Service", "Daily"}, StartMode::RunReport, "/Service Daily"},
        {{"vorrel", "Full Report"}, StartMode::RunReport, "Full Report"},
        {{"vorrel", "Full", "Report"}, StartMode::RunReport, "Full Report"},
    };
    for (const Case& c : cases) {
        const std::string line = joinCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
        SCOPED_TRACE(line);
        const StartCommand command = parseCommandLine(line);
        EXPECT_EQ(command.mode, c.mode);
        EXPECT_EQ(command.commandLine, c.text);
    }
}

TEST(TipOfTheDay, ThirtyOneTipsShownInTurnAndWrapped) {
    ASSERT_EQ(tipsOfTheDay().size(), 31u);
    struct Case {
        std::int16_t stored;
        std::size_t shown;
        std::int16_t next;
    };
    const Case cases[] = {{0, 0, 1}, {30, 30, 31}, {31, 0, 1}, {500, 0, 1}, {-3, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const TipChoice choice = chooseTip(c.stored);
        EXPECT_EQ(choice.shown, c.shown);
        EXPECT_EQ(choice.next, c.next);
    }
    EXPECT_NE(tipsOfTheDay()[0].find("clicking Run.  Sestral"), std::string::npos);
    EXPECT_NE(tipsOfTheDay()[0].find("into the database.\n\nSubsequent"), std::string::npos);
}

TEST(Progress, TheEngineStepOrTheElementIsShown) {
    const std::string updating = std::string(orvasta::texts::kProgressUpdating) + "/logs/access.log (10 of 20 MB)";
    struct Case {
        const char* name;
        std::string element;
        std::string status;
        std::int32_t reportCount, numReports;
        bool shown;
        ProgressView view;
    };
    const Case cases[] = {
        {"element", "Browsers", "Preparing graphs", 3, 9, true, {"Browsers", 2, 5}},
        {"engine step during an element", "Browsers", updating, 40, 100, true, {updating, 40, 100}},
        {"whole text in other case", "Browsers", "UPDATING SITE NAME GROUP INFORMATION.  THIS COULD TAKE A LONG TIME...",
         0, 0, true, {"UPDATING SITE NAME GROUP INFORMATION.  THIS COULD TAKE A LONG TIME...", 1, 1}},
        {"update: no element", "", "Working...", 0, 0, true, {"Working...", 1, 1}},
        {"nothing", "", "", 0, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressView view;
        EXPECT_EQ(progressView(c.element, 2, 5, c.status, c.reportCount, c.numReports, view), c.shown);
        if (c.shown) {
            EXPECT_EQ(view, c.view);
        }
    }
}

TEST(Progress, TheBarGrowsBeforeItsValuePassesTheMaximum) {
    struct Case {
        ProgressBarState before;
        std::int32_t position, total;
        ProgressBarState after;
    };
    const Case cases[] = {
        {{0, 100}, 3, 11, {3, 11}},
        {{3, 11}, 12, 200, {12, 200}},
        {{0, 5}, 9, 7, {7, 9}},
        {{2, 5}, 1, 1, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(advanceBar(c.before, c.position, c.total), c.after);
    }
}

TEST(UnattendedPrompts, MessagesAreWrittenAndTakeTheirDefault) {
    std::vector<std::string> lines;
    UnattendedPrompts prompts([&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(prompts.message("Stop.", Icon::Critical, Buttons::Ok, Answer::Ok), Answer::Ok);
    EXPECT_EQ(prompts.message("Update now?", Icon::Question, Buttons::YesNo, Answer::No), Answer::No);
    EXPECT_EQ(prompts.chooseFile({}), "");
    EXPECT_EQ(prompts.chooseColor(0xFF), std::nullopt);
    EXPECT_EQ(lines, (std::vector<std::string>{"Error: Stop.", "Question: Update now? [answered No]"}));
}

}  // namespace
}  // namespace sestral::designer
