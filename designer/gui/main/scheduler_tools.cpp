/*
 * Wires the scheduler clock, the Event Scheduler and the Options dialog into the main window
 * through the hooks in services.later, which the constructor fills and the destructor empties.
 * Each tick runs due events through the main window's RunScheduledEvent. A message about a run is
 * shown only in service mode or when the run itself said nothing. The Options dialog is made once
 * and refilled from the preferences before each showing. On OK, a changed run mode or start at
 * boot goes to SetServiceStartType before the preferences are saved.
 */
#include "main/scheduler_tools.h"

#include "scheduler/event_scheduler_dialog.h"
#include "main/main_window.h"
#include "scheduler/options_dialog.h"
#include "run/scheduled_run.h"
#include "widgets/services.h"

namespace sestral::designer {

SchedulerTools::SchedulerTools(DesignerServices& services, MainWindow& main, ServiceSetup serviceSetup,
                               ServiceHost serviceHost)
    : m_services(services),
      m_main(main),
      m_serviceSetup(std::move(serviceSetup)),
      m_serviceHost(std::move(serviceHost)),
      m_options(new OptionsDialog(services.prompts, services.help, *services.session.settings, &main)) {
    // Each hook captures this, so the destructor must empty them before the tools go; a call after
    // that would reach a destroyed object.
    LaterWindows& hooks = services.later;
    hooks.schedulerTick = [this] { tick(); };
    hooks.openEventScheduler = [this] { OpenEventScheduler(); };
    hooks.openOptions = [this](int tab) { OpenOptionsDialog(tab); };
    hooks.optionsDialogActive = [this] { return m_options->isActiveWindow(); };
}

SchedulerTools::~SchedulerTools() {
    LaterWindows& hooks = m_services.later;
    hooks.schedulerTick = nullptr;
    hooks.openEventScheduler = nullptr;
    hooks.openOptions = nullptr;
    hooks.optionsDialogActive = nullptr;
    // The emptied hooks are passed with the prompts through withPlaceholders, and its result
    // replaces the whole set.
    hooks = withPlaceholders(hooks, m_services.prompts);
    // m_options is a QPointer, so if the main window, its parent, has already destroyed the
    // dialog, this deletes a null pointer and does nothing.
    delete m_options;
}

OptionsDialog& SchedulerTools::options() { return *m_options; }

void SchedulerTools::tick() {
    DesignerSession& session = m_services.session;
    try {
        // An exception from the clock or from a run it starts ends this tick and is shown as a
        // critical message instead of leaving the method.
        session.schedulerClock.tick(session.schedule, session.schedulerDay, *session.clock,
                                    [this](ScheduledEvent& event) { return runDueEvent(event); });
    } catch (const std::exception& e) {
        m_services.prompts.message(e.what(), Icon::Critical);
    }
}

bool SchedulerTools::runDueEvent(ScheduledEvent& event) {
    const DesignerSession& session = m_services.session;
    bool ran = false;
    const RunOutcome outcome = m_main.RunScheduledEvent(event, ran);
    // An event that did not run returns false to the clock, and no message is shown for it.
    if (!ran) return false;
    // The scheduler instance's log names every event that wrote no report; the designer
    // shows what the run itself did not.
    const auto problem = scheduledRunProblem(event, outcome);
    // A cancelled run is reported with the information icon; any other problem is reported with
    // the critical icon.
    if (problem && (session.serviceMode || runSaidNothing(outcome)))
        m_services.prompts.message(*problem, outcome.result == RunOutcome::Result::Cancelled ? Icon::Information
                                                                                              : Icon::Critical);
    return true;
}

void SchedulerTools::OpenEventScheduler() { designer::OpenEventScheduler(m_services, m_main.schedulerTimer(), &m_main); }

void SchedulerTools::OpenOptionsDialog(int startTab) {
    DesignerSession& session = m_services.session;
    PreferenceSettings& preferences = session.preferences;
    const std::int16_t runMode = preferences.RunMode;
    const bool autoStart = preferences.AutoStartService;
    m_options->FillOptionsForm(preferences);
    m_options->SetTab(startTab);
    if (m_options->exec() != QDialog::Accepted) {
        m_options->FillOptionsForm(preferences);
        return;
    }
    m_options->ReadOptionsForm(preferences);
    std::string reason;
    // The service is set to start at boot only when the new run mode is 2 and start at boot is on;
    // for example, run mode 1 with it on asks for no start at boot. Nothing is asked in the
    // scheduler instance or when neither value changed.
    if (!session.serviceMode && (preferences.RunMode != runMode || preferences.AutoStartService != autoStart) &&
        !SetServiceStartType(preferences.RunMode == 2 && preferences.AutoStartService, m_serviceSetup, m_serviceHost,
                             &reason)) {
        // A start type that the system did not take is not kept either.
        preferences.RunMode = runMode;
        preferences.AutoStartService = autoStart;
        m_services.prompts.message(serviceSetUpFailedMessage(reason), Icon::Critical);
    }
    // The preferences are saved on every OK, including after the start-type fields were put back.
    session.savePreferences();
}

}  // namespace sestral::designer
