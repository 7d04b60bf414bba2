// The designer program from start to end: the start-up (splash, report database, the
// preferences and the event table, the report list, then the scheduler instance, one
// report run from the command line, or the interactive designer with its notices), and
// the shut-down when the main window closes.
#pragma once

#include <memory>
#include <string>

#include "shell/command_line.h"
#include "widgets/services.h"

namespace sestral::designer {

class AboutDialog;
class HelpViewer;
class MainWindow;
class SchedulerTools;

// Exit codes of a run from the command line.
inline constexpr int kExitRan = 0;
inline constexpr int kExitNotRun = 1;
inline constexpr int kExitUnknownReport = 2;
// It ran, with warnings (on standard error): a log file its update could not read, a
// delivery that failed.
inline constexpr int kExitRanWithWarnings = 3;

struct DesignerOptions {
    StartCommand command;
    // No display: the offscreen platform is in use, nobody sees a window, so nothing
    // modal is shown and messages go to standard error.
    bool headless = false;
    // The help viewer program.
    std::string helpViewer;
};

class DesignerApp {
public:
    explicit DesignerApp(DesignerOptions options);
    ~DesignerApp();

    // Runs the program; returns its exit code. Needs the application object.
    int run();

private:
    int startUp();
    int openAndGoOn();
    void showStartNotices();

    static constexpr int kBusyRetryMs = 10000;

    DesignerOptions m_options;
    DesignerSession m_session;
    std::unique_ptr<Prompts> m_prompts;
    std::unique_ptr<HelpViewer> m_viewer;
    std::unique_ptr<HelpService> m_help;
    std::unique_ptr<ProgramStarter> m_starter;
    std::unique_ptr<DesignerServices> m_services;
    std::unique_ptr<MainWindow> m_main;
    std::unique_ptr<SchedulerTools> m_tools;
    std::unique_ptr<AboutDialog> m_splash;
    orvasta::DateTime m_startTime{};
    bool m_toldBusy = false;
};

}  // namespace sestral::designer
