// What a scheduled event's run that wrote no report says about it: the scheduler instance
// writes it to its log and the interactive designer shows it, so that a report that is
// missing, or a run that failed, is never passed over in silence. A run that wrote its
// report says nothing here (its warnings are the run driver's).
#pragma once

#include <optional>
#include <string>

#include "run/run_driver.h"
#include "schedule/event_schedule.h"

namespace sestral::designer {

// "There is no report named "<name>" in <report database>.": the command line's answer to a
// report name it was given.
std::string noSuchReportMessage(const std::string& name, const std::string& reportDatabasePath);

// The event named as the Event Scheduler lists it and why its run wrote no report; nothing
// for a run that did. A report that is gone is named, and the event is said to stay in the
// schedule: it runs again at its next time, when a report of that name may be there.
std::optional<std::string> scheduledRunProblem(const ScheduledEvent& event, const RunOutcome& outcome);

// Whether the run driver has said nothing of that outcome (the report was missing or had
// no time period): the interactive designer then shows the problem itself.
bool runSaidNothing(const RunOutcome& outcome);

}  // namespace sestral::designer
