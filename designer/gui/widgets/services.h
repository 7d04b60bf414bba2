// What the designer's windows reach the rest of the program through: the session, the
// prompts, the help, the program starter of the browser, the engine factory, and the hooks
// of the windows that later parts of the designer fill in.
#pragma once

#include <functional>
#include <string>

#include "run/browser.h"
#include "shell/prompts.h"
#include "run/run_driver.h"
#include "shell/session.h"

namespace sestral::designer {

// Help: every Help button, F1 and Help menu item passes its topic text here.
class HelpService {
public:
    virtual ~HelpService() = default;
    virtual void ShowHelpTopic(const std::string& topic) = 0;
};

// The windows of later parts of the designer. Until a part fills its hook, the hook tells
// the user that the window is not available.
struct LaterWindows {
    std::function<void(const std::string& report)> designReport;
    std::function<void()> openEventScheduler;
    std::function<void()> openDatabaseManager;
    std::function<void(int tab)> openOptions;  // 1 General, 2 Log File, ...
    std::function<void(const std::string& path)> importReports;
    // The scheduler clock's tick (every 10 seconds while the event scheduler is on).
    std::function<void()> schedulerTick;
    // Whether the Options dialog is the active window (the scheduler instance then waits
    // with reloading the settings).
    std::function<bool()> optionsDialogActive;
};

// Hooks that are not filled yet say so through the prompts.
LaterWindows withPlaceholders(LaterWindows windows, Prompts& prompts);

struct DesignerServices {
    DesignerSession& session;
    Prompts& prompts;
    HelpService& help;
    ProgramStarter& starter;
    EngineFactory makeEngine;
    LaterWindows later;
    // Told each new text of the progress window (a run without a display tells its user so).
    std::function<void(const std::string&)> progressEcho = {};
};

}  // namespace sestral::designer
