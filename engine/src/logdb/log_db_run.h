// The run's log database: its connection, the definition tables loaded from it, and the hook
// through which an open that had to create the file loads the logs into it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/database.h"
#include "run/run_record.h"

namespace orvasta {

// A long write pass (the import, visits, page timing) commits early once its transaction's
// changes have outgrown the page cache by this many pages (320 MB of 4 KB pages), which then
// went into the write-ahead file ahead of the commit: the file stays under this plus the
// cache (448 MB) however large the database is. A page changed again after it went out is
// written over in the file, so the larger the transaction, the fewer times each index page
// is written.
inline constexpr std::int64_t kSpilledPagesPerCommit = 81920;

struct LogDbRun : virtual RunRecord {
    explicit LogDbRun(EngineServices& services) : RunRecord(services) {}
    ~LogDbRun() override = default;

    // Lets go of everything prepared on the connection; called before the connection closes.
    // A part that prepares statements of its own on it overrides this.
    virtual void releaseStatements() {}

    bool DatabaseOpen = false;  // the run's log database is open
    // The connection (open while DatabaseOpen is True).
    std::unique_ptr<sestral::db::Database> LogDatabase;

    // Loads the configured logs into a database that dbOpen has just created for the run;
    // true when that succeeded. It may open and close the run's database itself. Wired by the
    // engine object to the update of the log import; unset, a new database stays empty.
    std::function<bool()> LoadLogsIntoNewDatabase;

    // Loaded definition tables: one row per definition, columns as the loader gives them.
    using DefinitionRows = std::vector<std::vector<std::string>>;
    DefinitionRows BrowserDefs, SiteNameGroupDefs, UrlGroupDefs, AppArgGroupDefs, ObjectTypeDefs, OSDefs;
    bool GroupsUpdated = false;  // the URL groups were recomputed in this run
    // The visits and page-timing passes commit every this many rows (and between visits):
    // each commit rewrites every Stats page its rows touched, and the rows of a batch lie
    // scattered across the table, so larger batches write each page fewer times. A visit
    // longer than this is written in parts of this many requests, so that no pass holds more
    // of one visit in memory, nor writes more of it in one commit.
    std::int64_t VisitRowsPerCommit = 250000;
    // The most requests the visit passes of the run held in memory at once, and moved into
    // Stats in one transaction: both stay near VisitRowsPerCommit however long a visit is.
    std::int64_t VisitRowsHeldPeak = 0;
    // A log update works out the visits, entry pages and page-view times of the requests it
    // stores as it stores them, leaving the visit pass only what it could not decide. Off,
    // the visit pass does it all (the same values; a way to compare the two).
    bool VisitsDuringImport = true;
    std::int64_t VisitRowsCommittedPeak = 0;

    // A report run reads one committed state of the database (run_snapshot.h): held on the
    // connection while this is set. The numbers of UniqueID it may still need were taken
    // before; takeNextID hands them out: ReservedNumberNext up to ReservedNumberEnd (excluded).
    bool SnapshotHeld = false;
    std::int64_t ReservedNumberNext = 0;
    std::int64_t ReservedNumberEnd = 0;
};

}  // namespace orvasta
