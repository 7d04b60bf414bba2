// Rebuilding a damaged log database. Both the engine (when a database it opens or updates
// turns out damaged) and the designer's database manager run it.
#pragma once

#include <string>

namespace sestral::logdb {

// Rebuilds a damaged log database: a fresh file of the current layout is made beside it,
// every row that can still be read is copied into it table by table (rows on unreadable
// pages are passed over), the damaged file is kept under the unique name
// "<FileName>.bad-<n>", and only then does the fresh file take the database's name. The
// whole rebuild runs under the file's exclusive lock, and the rebuilt file keeps the damaged
// one's permissions. False, with the file left as it was, when it is not a log database
// (identity.h), when it is in use, when not even its table list can be read, or when anything
// else fails; nothing is reported.
bool RepairLogDatabase(const std::string& FileName);

}  // namespace sestral::logdb
