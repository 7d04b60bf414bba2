// The progress window's view of an engine call and how its bar moves.
#include <gtest/gtest.h>

#include "orvasta/texts.h"
#include "run/progress.h"

namespace sestral::designer {
namespace {

// The element's index and count are always passed as 2 and 5. "Preparing graphs" is not an engine
// step, so the element is shown. The updating text contains a step text, so the status is shown
// with 40 of 100.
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
        {"the update waiting for a report's reads", "Browsers", std::string(orvasta::texts::kProgressWaitingForReaders),
         0, 0, true, {std::string(orvasta::texts::kProgressWaitingForReaders), 1, 1}},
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
    // In the fourth case the position 1 is not above the maximum 5, so the value becomes 1 and the
    // maximum shrinks to max(1,1)=1.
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

}  // namespace
}  // namespace sestral::designer
