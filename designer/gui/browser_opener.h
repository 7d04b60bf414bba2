// Opening a page or address in the web browser from a window: nothing in the scheduler
// service; otherwise the calling window stops being busy and (unless asked to keep the
// window order) comes to the front, and a failure is told in a message box.
#pragma once

#include <QWidget>
#include <string>

#include "browser.h"

namespace sestral::designer {

struct DesignerServices;

void OpenInBrowser(DesignerServices& services, QWidget& caller, const std::string& target, bool keepOrder);

// Starts programs detached from the designer (they outlive it and are never waited for).
class DetachedStarter : public ProgramStarter {
public:
    bool start(const std::vector<std::string>& arguments) override;
};

}  // namespace sestral::designer
