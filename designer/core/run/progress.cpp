/*
 * Chooses what the progress window shows: the engine's own status when it names one of the
 * engine's long steps or no element is running, otherwise the element with its place among the
 * elements. advanceBar moves the bar so that its maximum grows before the value goes past it.
 */
#include "run/progress.h"

#include <algorithm>

#include "orvasta/texts.h"
#include "text_helpers.h"

namespace sestral::designer {

// Step texts match anywhere in the status, because the engine adds details such as a file name;
// whole texts must equal the status, ignoring case.
bool isEngineStep(std::string_view status) {
    for (std::string_view step : orvasta::texts::kProgressSteps)
        if (findNoCase(status, step) != std::string_view::npos) return true;
    for (std::string_view whole : orvasta::texts::kProgressWholeTexts)
        if (equalsNoCase(status, whole)) return true;
    return false;
}

bool progressView(const std::string& element, std::int32_t elementIndex, std::int32_t elementCount,
                  const std::string& status, std::int32_t reportCount, std::int32_t numReports, ProgressView& view) {
    if (element.empty() && status.empty()) return false;
    // Counts below 1 become 1, so the engine's 0 of 0 shows as 1 of 1.
    if (element.empty() || isEngineStep(status))
        view = {status, std::max(reportCount, 1), std::max(numReports, 1)};
    else
        view = {element, elementIndex, elementCount};
    return true;
}

// Trace for {0,5}, position 9, total 7: 9 is above 5, so the maximum becomes 7 and the value
// becomes min(9,7)=7; the maximum then ends as max(7,9)=9, giving {7,9}.
ProgressBarState advanceBar(ProgressBarState bar, std::int32_t position, std::int32_t total) {
    if (position > bar.maximum) {
        if (total > bar.maximum) bar.maximum = total;
        bar.value = std::min(position, bar.maximum);
    } else {
        bar.value = position;
    }
    bar.maximum = std::max(total, position);
    return bar;
}

}  // namespace sestral::designer
