// The first steps of every designer instance (interactive, scheduler instance, a report run
// from the command line): the working report database of the data folder, then the
// preferences, the event table and the scheduler's day.
#pragma once

#include <string>

#include "orvasta/host.h"
#include "reportdb/report_database.h"
#include "shell/session.h"

namespace sestral::designer {

// Opens the working report database into the session: the data folder must take files; on
// the first start the shipped report database is copied into it. On failure the message
// names the cause: a data folder that cannot be written, a report database in use by
// another designer's design visit (Busy: it may be tried again later), a missing shipped
// copy, a file that is no report database.
ReportOpenProblem OpenWorkingReportDatabase(DesignerSession& session, std::string& message);

// The preferences, the event table and the scheduler's day as of `startTime`, the moment the
// instance began to start: a standard event whose time of day had passed by then counts as
// run today, and one whose time came later (while the instance waited for its report
// database) is still to run. The scheduler clock shares its runs with every other designer
// on the data folder and writes what becomes of runs cut short to `log`.
void LoadStartSettings(DesignerSession& session, orvasta::DateTime startTime, SchedulerClock::Log log = {});

}  // namespace sestral::designer
