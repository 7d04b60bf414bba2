// The small rules of the designer's shell that need no window: the command line, the tip of
// the day and unattended prompts.
#include <gtest/gtest.h>

#include "shell/command_line.h"
#include "shell/prompts.h"
#include "shell/tips.h"

namespace sestral::designer {
namespace {

// Each argv is first joined into one line. The expectations show argv[0] left out and the other
// arguments joined by single spaces, so how the text was split into arguments does not matter to
// the parse.
TEST(CommandLine, ServiceInAnyCaseElseAReportName) {
    struct Case {
        std::vector<const char*> argv;
        StartMode mode;
        std::string text;
    };
    // Only a line that is /service alone selects Service, in any case and with surrounding blanks
    // trimmed. A blank line is Interactive, and anything else runs a report named by the whole
    // trimmed line, even /Service followed by a word.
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
    // Stored 30 shows the last tip and stores 31, one past the end; only the following start, at
    // 31, wraps to the first tip. Out-of-range values such as 500 or -3 behave like 0.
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

TEST(UnattendedPrompts, MessagesAreWrittenAndTakeTheirDefault) {
    std::vector<std::string> lines;
    UnattendedPrompts prompts([&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(prompts.message("Stop.", Icon::Critical, Buttons::Ok, Answer::Ok), Answer::Ok);
    EXPECT_EQ(prompts.message("Update now?", Icon::Question, Buttons::YesNo, Answer::No), Answer::No);
    EXPECT_EQ(prompts.chooseFile({}), "");
    EXPECT_EQ(prompts.chooseColor(0xFF), std::nullopt);
    // Only message writes a line, prefixed by a word for its icon, with the default answer named
    // when there was a choice; the file and color choosers write nothing.
    EXPECT_EQ(lines, (std::vector<std::string>{"Error: Stop.", "Question: Update now? [answered No]"}));
}

}  // namespace
}  // namespace sestral::designer
