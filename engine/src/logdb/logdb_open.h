// Opening and closing the run's log database, and what an open does on the way: the file
// name, the page cache, creating a missing file (and loading the logs into it), repairing a
// damaged one, upgrading an older format and marking the URL groups for recomputation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "db/database.h"
#include "logdb/log_db_run.h"
#include "logdb/upgrade.h"

namespace orvasta {

// Loads the configured logs into the database that dbOpen has just created for the run; true
// when that succeeded. It may open and close the run's database itself (through dbOpen).
using LogUpdater = std::function<bool()>;

// Opens the run's log database unless it is open already; true when it is open. The run's
// DatabaseFile becomes the full path (GetDBFileName). A missing file is created and the logs
// are loaded into it through `updater`, the run's LoadLogsIntoNewDatabase unless given; when
// that fails, the new file is kept if it holds requests (the open still fails) and deleted
// otherwise, the run's message then saying so (but for the no-log-file message, which hosts
// compare); a missing or empty file with journal files holding anything left at its name is
// refused and all of them left as they are (ShowJournalFilesLeft); an empty file without them
// is no database yet, as a missing one: the new database is made in it (keeping its owner,
// group and mode), and it is left empty again where the missing file would be deleted; a
// file that is not a log database is refused and left as it is (ShowNotALogDatabase); a
// damaged log database is repaired once, one that holds no table (its creation was cut
// short) emptied and made again; a format below 1 is refused with the "Old Database"
// message and one below 2.71 upgraded; every open marks the URL groups for recomputation.
// When false, the reason went to the diagnostics or, where the user must see it, became the
// run's message (ShowDatabaseFailureCause among them). A file held by an exclusive operation
// (3045) fails silently.
bool dbOpen(LogDbRun& run);
bool dbOpen(LogDbRun& run, const LogUpdater& updater);

// While an update of another process holds the run's log database, waits for it to end, its
// progress saying so (texts::kProgressWaitingForUpdate) and the host's events served, so that
// a report neither reads figures half updated nor blocks on the update's writes; the run's
// progress is as before afterwards. False when the user cancelled the wait. Nothing when no
// other process updates the database.
bool WaitForRunningUpdate(LogDbRun& run);

// The run's message for a damaged database that could not be repaired.
void ShowDatabaseCorrupt(LogDbRun& run);

// The run's message for a file that is not a log database (logdb/identity.h), which was left
// as it is.
void ShowNotALogDatabase(LogDbRun& run, const std::string& file);

// The run's message for an operation that needs the log database `file` where there is none
// yet (missing, or an empty file), which was left as it is.
void ShowNoLogDatabaseYet(LogDbRun& run, const std::string& file);

// The run's message for a database that was neither made nor opened because journal files of
// a database that is gone are at its name (logdb::journalFilesLeftMessage).
void ShowJournalFilesLeft(LogDbRun& run, const std::string& file);

// When the database `file` could not be opened, created or written for a cause that the user
// can remedy, makes it the run's message and returns true: a full disk (errorNumber 3026), a
// folder that is missing or cannot be written to, a file that cannot be written to, journal
// files left at its name (3059). False, with nothing set, for any other cause and when the
// run already has a message.
bool ShowDatabaseFailureCause(LogDbRun& run, const std::string& file, int errorNumber, bool creating);

// Closes the run's database, ignoring every error.
void CloseRunDatabase(LogDbRun& run);

// Closes the run's database and deletes its file (or, with DatabaseFile::Emptied, empties it
// while it holds the log database's header and mark) with the file's journal and lock files.
// False when nothing was deleted (no file, another process has it open, or what the file holds
// is not the log database); errors are not reported.
bool DeleteDatabaseFile(LogDbRun& run, sestral::db::DatabaseFile file = sestral::db::DatabaseFile::Removed);

// The run's database, opened (dbOpen) unless it is open; throws DbError when it cannot be:
// 3024 with logdb::noLogDatabaseYetMessage when there is no database yet (no file, or an
// empty one), else 3051.
sestral::db::Database& openedRunDatabase(LogDbRun& run);

// The open database of the run; call only after dbOpen returned true.
sestral::db::Database& runDatabase(LogDbRun& run);

// The page cache for a machine with that much memory, in KB: the memory less 22 MB, at
// least 512 KB.
std::int64_t jetBufferSizeKb(std::uint64_t totalMemoryBytes);

// Writes the page-cache size for this machine's memory as "MaxBufferSize" under the engine
// key's Engines\Jet; false when the memory or the setting could not be had. `cacheKb`
// receives the size a connection uses (capped by the database layer at 128 MB).
bool SetJetBufferSize(LogDbRun& run, int& cacheKb);

// The full path of the run's log database (GetDBFileName of its DatabaseFile).
std::string runDatabasePath(const LogDbRun& run);

// What the schema upgrade needs from the run in the engine's form: the retry clock, the
// host's event loop, the silent diagnostics and the published status text. The context
// refers to the run, which must outlive it.
sestral::logdb::UpgradeContext upgradeContextFor(LogDbRun& run);

// The engine's form of the schema upgrade on a database the run is opening: the run's status
// shows the upgrade text (total 100, position 0) while it works.
bool dbMakeVersion(LogDbRun& run, sestral::db::Database& database, float& version);

}  // namespace orvasta
