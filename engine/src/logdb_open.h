// Opening and closing the run's log database.
#pragma once

#include "db/database.h"
#include "report_run.h"

namespace orvasta {

// Opens the run's log database (DatabaseFile, anchored at the data folder; "SESTRAL.QXD"
// when empty) unless it is open already. False when it cannot be opened; the reason went
// to the diagnostics or, where the user must see it, became the run's message.
bool dbOpen(ReportRun& run);

// Closes the run's database, ignoring every error.
void CloseRunDatabase(ReportRun& run);

// The open database of the run; call only after dbOpen returned True.
sestral::db::Database& runDatabase(ReportRun& run);

}  // namespace orvasta
