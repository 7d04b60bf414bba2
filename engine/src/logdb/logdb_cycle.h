// Cycling a log database: setting the file aside under a numbered name behind a new database,
// under the file's exclusive lock (so it fails cleanly, with nothing changed, while anyone has
// the database open). Rebuilding a damaged one is logdb/repair.h of the shared code.
#pragma once

#include <string>

#include "logdb/log_db_run.h"

namespace orvasta {

// The n-th numbered name of a database path (n 1..998, three digits): inserted before the
// last period of the file's name, or appended when the name has no period after its first
// character. "/d/SESTRAL.QXD" gives "/d/SESTRAL.001.QXD", "/my.logs/stats" gives
// "/my.logs/stats.001".
std::string cycledFileName(const std::string& path, int n);

// Sets the run's database aside under the first free numbered name and creates a new one
// under the old name with the old one as template, keeping its definitions, visitors, log
// reading positions and Variables row (dbCreate with CopyLogState). -1 when the new database
// was created, else 0: with DatabaseFile "", when every number is taken, when the database
// is in use, or when the creation failed, in which case the old file is put back under its
// name. The run's database is closed and stays closed.
double CycleRunDatabase(LogDbRun& run);

}  // namespace orvasta
