// What one designer process holds for its whole life: its folders and stores, the open
// report database, the preferences, the event table and what kind of instance it is.
// Owned by the program's top; the windows and the run driver borrow it.
#pragma once

#include <memory>
#include <string>

#include "schedule/event_schedule.h"
#include "orvasta/host.h"
#include "preferences/preferences.h"
#include "reportdb/report_database.h"
#include "schedule/scheduler_clock.h"

namespace sestral::designer {

struct DesignerSession {
    std::string dataFolder;   // where every relative name of a setting or report is taken from
    std::string shareFolder;  // the shipped read-only files (report database seed, help)
    std::shared_ptr<orvasta::SettingsStore> settings;
    std::shared_ptr<orvasta::SecretStore> secrets;
    std::shared_ptr<orvasta::Clock> clock;

    // The scheduler instance ("/Service"): it shows no message and saves nothing at exit.
    bool serviceMode = false;

    std::unique_ptr<ReportDatabase> reports;
    std::string reportDatabasePath;
    // How long opening the report database waits for another designer's design visit.
    int reportBusyTimeoutSeconds = db::kDefaultBusyTimeoutSeconds;
    PreferenceSettings preferences;
    EventSchedule schedule;
    std::string schedulerDay;  // "yyyy-mm-dd" of the day the scheduler clock last saw
    SchedulerClock schedulerClock;

    ReportServices reportServices() const { return {secrets, clock, reportBusyTimeoutSeconds}; }
    void loadPreferences() { preferences = LoadPreferences(*settings, *secrets); }
    void savePreferences() { SavePreferences(*settings, *secrets, preferences); }
};

}  // namespace sestral::designer
