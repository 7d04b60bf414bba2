// The scheduler and the settings of the main window: the scheduler clock's tick, the Event
// Scheduler, the Options dialog (made once and kept hidden between uses) and, when the
// Options change the service settings, the scheduler service's start type. Made after the
// main window, it fills the main window's hooks for them and empties them again when it
// goes.
#pragma once

#include <QPointer>

#include "schedule/service_start.h"

namespace sestral::designer {

class MainWindow;
struct ScheduledEvent;
class OptionsDialog;
struct DesignerServices;

class SchedulerTools {
public:
    // The services and the main window must outlive the tools.
    SchedulerTools(DesignerServices& services, MainWindow& main, ServiceSetup serviceSetup, ServiceHost serviceHost);
    ~SchedulerTools();
    SchedulerTools(const SchedulerTools&) = delete;
    SchedulerTools& operator=(const SchedulerTools&) = delete;

    // One tick of the scheduler clock: due events run through the main window.
    void tick();
    void OpenEventScheduler();
    // Opens the Options at a tab (1 General, 2 Log File, ...). OK saves the preferences
    // and, outside the scheduler instance, sets the service's start type when the run mode
    // or the start at boot changed; Cancel leaves the preferences as they were.
    void OpenOptionsDialog(int startTab);

    OptionsDialog& options();

private:
    // Runs a due event through the main window; true when it counts as run.
    bool runDueEvent(ScheduledEvent& event);

    DesignerServices& m_services;
    MainWindow& m_main;
    ServiceSetup m_serviceSetup;
    ServiceHost m_serviceHost;
    QPointer<OptionsDialog> m_options;  // a child of the main window
};

}  // namespace sestral::designer
