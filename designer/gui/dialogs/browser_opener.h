// Opening a page or address in the web browser from a window: nothing in the scheduler
// service; otherwise the calling window stops being busy and (unless asked to keep the
// window order) comes to the front, and a failure is told in a message box.
#pragma once

#include <QWidget>
#include <string>

#include "run/browser.h"

namespace sestral::designer {

struct DesignerServices;

void OpenInBrowser(DesignerServices& services, QWidget& caller, const std::string& target, bool keepOrder);

// The object name of each watch of a started program (children of the application object
// until the program has ended).
extern const char* const kChildWatchName;

// Starts programs in a session of their own, so that they outlive the designer. Each one is
// watched from the event loop: one that ends with a failure (an exit code other than 0, or
// a signal) within kFailedSoonMs counts as failed soon; one that ends later is only
// reaped.
class DetachedStarter : public ProgramStarter {
public:
    static constexpr int kFailedSoonMs = 3000;
    bool start(const std::vector<std::string>& arguments, std::function<void()> failedSoon = {}) override;
};

}  // namespace sestral::designer
