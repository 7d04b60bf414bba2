// What the progress window shows during an engine call: the engine's own step with its
// counts, or the element being run and its place in the outline, and how the bar moves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sestral::designer {

// True when the engine's status text is one of its own long steps (orvasta/texts.h): it
// contains one of the step texts or equals one of the whole texts, without case.
bool isEngineStep(std::string_view status);

struct ProgressView {
    std::string label;
    std::int32_t position = 0;
    std::int32_t total = 0;

    friend bool operator==(const ProgressView&, const ProgressView&) = default;
};

// The view for the element being run (empty during a database update) and the engine's
// status properties. Nothing to show when both texts are empty.
bool progressView(const std::string& element, std::int32_t elementIndex, std::int32_t elementCount,
                  const std::string& status, std::int32_t reportCount, std::int32_t numReports, ProgressView& view);

// The progress window of a long call and its 100 ms poll, as the work sees them.
class ProgressWindow {
public:
    virtual ~ProgressWindow() = default;
    // Loaded (not shown yet), shown without being modal, unloaded.
    virtual void loadProgress() = 0;
    virtual void showProgress() = 0;
    virtual void unloadProgress() = 0;
    // False once the user has closed it (Cancel or its close box) or it was unloaded.
    virtual bool progressLoaded() const = 0;
    // A total of 0 or less shows work whose length is not known.
    virtual void showProgressView(const ProgressView& view) = 0;
    virtual void startProgressTimer() = 0;
    virtual void stopProgressTimer() = 0;
};

struct ProgressBarState {
    std::int32_t value = 0;
    std::int32_t maximum = 100;

    friend bool operator==(const ProgressBarState&, const ProgressBarState&) = default;
};

// The bar after showing `position` of `total`: the maximum grows to the total before the
// value passes it, and ends as the larger of total and position.
ProgressBarState advanceBar(ProgressBarState bar, std::int32_t position, std::int32_t total);

}  // namespace sestral::designer
