/*
 * Opens the run's log database once and anchors its file name at the engine's data folder. An open
 * failure is reported through DebugMsgBox. Closing resets the handle and the flag together, and
 * runDatabase dereferences the held handle without a check.
 */
#include "logdb_open.h"

#include "kestrom32.h"
#include "paths.h"
#include "progress.h"

namespace orvasta {

bool dbOpen(ReportRun& run) {
    if (run.DatabaseOpen && run.Resources.LogDatabase) return true;
    if (run.DatabaseFile.empty()) run.DatabaseFile = "SESTRAL.QXD";
    // This runs only when the database is not open yet, after the default name has been filled in.
    if (run.Engine) run.DatabaseFile = sestral::paths::anchorPath(run.Engine->host().dataFolder, run.DatabaseFile);
    try {
        run.Resources.LogDatabase =
            std::make_unique<sestral::db::Database>(sestral::db::Database::openExisting(run.DatabaseFile));
    } catch (const sestral::db::DbError& e) {
        DebugMsgBox(run, "dbOpen: " + std::to_string(e.number()) + " " + e.what() + " " + run.DatabaseFile);
        return false;
    }
    // The flag is set only after the handle is in place, so a failed open leaves DatabaseOpen as
    // it was.
    run.DatabaseOpen = true;
    return true;
}

void CloseRunDatabase(ReportRun& run) {
    run.Resources.LogDatabase.reset();
    run.DatabaseOpen = false;
}

sestral::db::Database& runDatabase(ReportRun& run) {
    return *run.Resources.LogDatabase;
}

}  // namespace orvasta
