/*
 * Keeps a report run inside one read transaction on its log-database connection. holdRunSnapshot
 * reserves UniqueID numbers first, then begins a deferred transaction and forces its first read.
 * runSnapshotHeld checks the run's flag against the live connection. releaseRunSnapshot commits
 * and drops the reserve. A connection whose rollback or commit throws is closed, so the run never
 * keeps a transaction it cannot end.
 */
#include "logdb/run_snapshot.h"

#include <string>

#include "logdb/logdb_open.h"
#include "logdb/unique_id.h"
#include "run/progress.h"

namespace orvasta {

namespace db = sestral::db;

bool runSnapshotHeld(const LogDbRun& run) {
    return run.SnapshotHeld && run.DatabaseOpen && run.LogDatabase && run.LogDatabase->inTransaction();
}

bool holdRunSnapshot(LogDbRun& run, std::int32_t numbers) {
    if (runSnapshotHeld(run)) return true;
    // The flag may still be set while the transaction is gone; clearing it here keeps it in step
    // with the connection before anything else is tried.
    run.SnapshotHeld = false;
    if (!run.DatabaseOpen || !run.LogDatabase) return false;
    db::Database& database = *run.LogDatabase;
    if (database.inTransaction()) {
        diagnose(run, "holdRunSnapshot", "a transaction is open on the run's connection");
        return false;
    }
    // Taking the reserve writes the Variables table, so it must happen before BEGIN, while the
    // connection has no transaction open; the result is not checked, and a failed reserve leaves
    // the run with none.
    reserveRunNumbers(run, numbers);
    try {
        // A deferred transaction takes its view of the file at its first read.
        database.exec("BEGIN");
        // The count is unused: this first read is what fixes the snapshot's view of the file.
        database.queryValue("SELECT count(*) FROM main.sqlite_master");
    } catch (const db::DbError& e) {
        diagnose(run, "holdRunSnapshot", std::to_string(e.number()) + " " + e.what());
        try {
            if (database.inTransaction()) database.exec("ROLLBACK");
        } catch (...) {
            CloseRunDatabase(run);
        }
        // With no snapshot the reserve is dropped, so takeNextID goes back to writing the counter.
        run.ReservedNumberNext = run.ReservedNumberEnd = 0;
        return false;
    }
    run.SnapshotHeld = true;
    return true;
}

void releaseRunSnapshot(LogDbRun& run) noexcept {
    if (!run.SnapshotHeld) return;
    run.SnapshotHeld = false;
    run.ReservedNumberNext = run.ReservedNumberEnd = 0;
    if (!run.DatabaseOpen || !run.LogDatabase || !run.LogDatabase->inTransaction()) return;
    try {
        // Only the TEMP schema was written: the commit keeps the run's temporary tables.
        run.LogDatabase->exec("COMMIT");
    } catch (...) {
        CloseRunDatabase(run);
    }
}

}  // namespace orvasta
