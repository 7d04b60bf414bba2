// The two operations that replace a log database file under its own name, both under the
// file's exclusive lock (so they fail cleanly, with nothing changed, while anyone has the
// database open): cycling it to a numbered name behind a new database, and rebuilding a
// damaged one from what can still be read.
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

// Rebuilds a damaged log database: a fresh file of the current layout is made beside it,
// every row that can still be read is copied into it table by table (rows on unreadable
// pages are passed over), the damaged file is kept under the unique name
// "<FileName>.bad-<n>", and only then does the fresh file take the database's name. False,
// with the database left as it was, when the file is in use, when not even its table list
// can be read, or when anything else fails; nothing is reported.
bool RepairLogDatabase(const std::string& FileName);

}  // namespace orvasta
