// The log update: brings the run's log database up to date with the web server's logs,
// reading every source from where the previous update stopped, and the bookkeeping that
// makes it incremental (LogFiles, Servers, Variables).
//
// Transactions. The import runs in one write transaction that is committed at every commit
// step (every 1,000,000 lines with LocalOutput, else every 1,000, and sooner when the changes
// of the transaction outgrow the page cache), when a file is cancelled, before each remote
// file is fetched (no transaction waits on a server, and what the files fetched before it
// stored is kept) and at the end. Each commit holds the Stats rows and the LogFiles row (position, first line)
// that say how far they reach, so a commit never stores requests whose bookkeeping is
// missing: on any failure the open transaction is rolled back to the last commit step, and
// the next update reads from there. Nothing slow besides the import runs inside it: the
// guard, the recomputations, the visits and the name look-ups each run on their own.
//
// Two updates of one database are kept apart by the update lock (db/database_lock.h), held
// for the whole update: a second update is refused at once, and one that a crash ended keeps
// nobody out. The heartbeat Variables.LogUpdateTime is still set at the start, refreshed every
// status interval and cleared at every exit; only where the lock file cannot be made does a
// heartbeat younger than 10 minutes keep an update out.
//
// Log files are matched to their LogFiles records by what they hold (first line, size and the
// fingerprint of what was read) before any is read (import/log_file_match.h), so a file renamed
// or copied by a rotation goes on from its record whatever its name and time stamp now, and a
// file that only begins like a record's is read from its start. A rotation while the update
// reads is met the same way: a listed file gone by the time it is probed or read is passed
// over in silence, and one replaced under its name is left until the others are read, when
// the files are listed and matched again and each is found under its new name. A remote file
// is fetched only when its listing says it changed since its record: another date, or a size
// other than the position read up to (of a compressed file, its size); a file whose listing
// gives neither date nor size is fetched every time.
//
// Only whole lines are taken: a last line without its line end is left for a later update
// while its writer may still be writing it, and taken once the file has stayed as an update
// found it for an hour, or a local file's time is over a day old (UTC readings of the engine's
// clock against the first update that found it so, and the file's time). A host whose logs
// are finished files has it taken at once (UnendedLastLine::TakeAsLast), with a run warning.
// A compressed file whose data end early (import/compressed_input.h) waits the same way; once
// taken, its whole lines are kept and a run warning names it, why, and the line after which
// its data end. A file that holds no log is named by a run warning, once, and never read.
//
// What the update made of every line read is counted (ImportRun::Counts), sent to the
// diagnostics and handed to the host (lastUpdateCounts).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "import/import_run.h"
#include "model/log_request.h"
#include "orvasta/value.h"
#include "visits/visits.h"

namespace orvasta {

// Test seams of the update. Production callers pass none.
struct UpdateSeams {
    // Called after each line or row was handled (stored, excluded or rejected), with the
    // number of lines read in this update; it may throw to stand for a failure there.
    std::function<void(std::int64_t linesRead)> afterLine;
    // Called when the logs are read and stored, before the visits are worked out.
    std::function<void()> beforeVisits;
    // Pages written into the write-ahead file after which the update starts it again
    // between two commits (0: the update's own number), and a call at each pause while it
    // waits for a reader to leave the file.
    std::int64_t journalRestartPages = 0;
    std::function<void()> whileJournalWaits;
};

// Brings the run's log database up to date. True when the update ran to its end, though some
// listed files may not have been readable (run.Counts.unread); false when it was cancelled,
// could not start, found no log file, could read none of the listed files, or failed. Another update running
// leaves no message (the caller says that someone else is updating); every other failure
// leaves its cause in the run's Message: the disk-space text without showing it, the others
// through ShowMessage.
bool dbUpdate(ImportRun& run, bool lookUpHostNames, const UpdateSeams* seams = nullptr);

// The message of an update that the user cancelled: the method returns texts::kUserCancel
// (hosts show nothing for it) and the page says that the update was canceled and what is kept.
void ShowUpdateCancelled(RunRecord& run);

// The result of an update that stored what it could but could not read every listed source:
// texts::kUpdateNotEveryFileRead, a line for each source that could not be read ("<name>:
// <why>"), and a line saying that the next update reads them when it can; lines end in CR LF.
// A top-level update that ends so also hands it to the host as a warning (runWarnings).
std::string notEveryFileReadMessage(const UpdateCounts& counts);

// The message of an update that read lines but stored none of them: texts::kUpdateStoredNothing
// and what became of the lines, e.g. "(1,234 lines read: 1,200 not web requests, 34 could
// not be read)." A top-level update none of whose lines could be read (everyLineUnreadable)
// also hands it to the host as a warning (runWarnings): the logs are not of a form it reads.
std::string storedNothingMessage(const LogLineCounts& lines);
// Whether lines were read and none of them could be read as a request.
bool everyLineUnreadable(const LogLineCounts& lines);

// ---- The end of an update: visits and name look-ups ---------------------------------------

// Computes the visits of the requests stored between the two dates (inclusive) and of every
// earlier request still without a visit, and the page-view times due (DetermineUpdateVisits).
UpdateVisits runVisitsAfterUpdate(ImportRun& run, DateTime from, DateTime to);
// Looks up the host names of the addresses that have none yet.
bool runNameLookupsAfterUpdate(ImportRun& run);

// ---- Bookkeeping -----------------------------------------------------------------------
// Each retries a database error once after 2 seconds and otherwise reports it to the
// diagnostics under its own name; the run's log database must be open.

// Reads the LogFiles row of a source into the run's LogFileLastTimeDate, LogFileLastSize,
// LogFileFirstLine, LogFilePosition, LogFileFingerprint and LogFileUnchangedSinceUtc (no row:
// 1900-01-01, -1, "", 0, "", none). False when it could not be read. Names are compared
// exactly.
bool dbGetLogFileInfo(ImportRun& run, const std::string& name);

// Writes the LogFiles row of a source from the run's fields, with `date` (else
// LogFileLastTimeDate) as its LastTimeDate. False when it could not be written.
bool SetLogFileInfo(ImportRun& run, const std::string& name, std::optional<DateTime> date = std::nullopt);

// The newest request time stored for the server (absent = "(Null)"), through the run's
// one-entry server cache; a server met for the first time gets a row with 1900-01-01.
DateTime GetServerLastTimeDate(ImportRun& run, const OptText& server);

// Raises the cached time of the server (switching the cache stores the time of the server
// it held); with writeNow also stores the time for the server, never lowering a stored one.
void SetServerLastTime(ImportRun& run, const OptText& server, DateTime time, bool writeNow);

// With a time: LastUpdateTime and LogUpdateTime := time; without: LogUpdateTime cleared.
bool SetLogTime(ImportRun& run, std::optional<DateTime> time);
// LogUpdateTime := time (the heartbeat).
bool dbSetLogUpdateTime(ImportRun& run, DateTime time);
// The start time of the last update (Null when none).
Value dbGetlastUpdateTime(ImportRun& run);

// The server-cache name that no server can have.
inline constexpr std::string_view kServerCacheSentinel = "!There Is No Way That This Could Be A Real Server Name!";
// The LogFiles name of the ODBC logging table.
inline constexpr std::string_view kOdbcSourceName = "MS IIS ODBC Log Table";

}  // namespace orvasta
