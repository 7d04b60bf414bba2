// Bringing a log database of an older layout up to format 2.71. Both the engine (when it
// opens an older database or template) and the designer (database manager, import) run it.
//
// The steps, each taken only when its test on the version holds at that moment (versions
// compare as float):
//   1  version equal to 1      group columns of iIP, iSource, iApplicationArgument with
//                              their indexes; SiteNameGroupsChanged, AppArgGroupsChanged;
//                              Stats.ID (Stats is rebuilt: the counter becomes its primary
//                              key); tables SiteNameGroups, AppArgGroups, iParameters,
//                              iParameterNames                                  -> 1.2
//   2  below 2                 every Stats.CookieID becomes -1 (no cookie)      -> 2
//   3  below 2.1               LogFiles.LastFileSize                            -> 2.1
//   4  below 2.2               Variables.LastUpdateTime                         -> 2.2
//   5  below 2.3               Null iParameters.ParamValue becomes "(None)"     -> 2.3
//   6  below 2.4               tables iSourceParameters, iSourceParameterNames  -> 2.4
//   7  below 2.7               table AdGroups                                   -> 2.7
//   8  always                                                                   -> 2.71
// Added columns, indexes and tables are exactly those of schema.h (added columns come last
// in their tables).
//
// Each step runs in a transaction of its own (a savepoint inside the caller's) that also
// stores the version it reached, so the file is always at a consistent version and an
// interrupted upgrade starts again with the step that did not finish.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "db/database.h"
#include "orvasta/host.h"

namespace sestral::logdb {

// The designer's form gives up on a failing statement of any step. The engine's form does
// so in steps 1 to 5 only: in steps 6 to 8 it passes over failures without a word and goes
// on, which lets it finish a file that already holds a table a later step creates. It still
// never records a step whose tables are not there afterwards.
enum class UpgradeForm { Engine, Designer };

struct UpgradeContext {
    orvasta::Clock& clock;                               // the retry waits
    std::function<void()> yield;                         // the host's event loop
    std::function<void(std::string_view)> diagnostics;  // silent diagnostics
    // Engine form: sets the run's status to orvasta::texts::kProgressUpgrade with total 100
    // and position 0 and publishes it; called once before the first step.
    std::function<void()> showProgress;
};

// Upgrades the database from `version` (read from Variables by the caller, below 2.71)
// step by step. Database errors follow the lock retry rule with one counter for the whole
// call; a statement given up (or skipped) ends the call with "dbMakeVersion: <error>" and
// the statement in the diagnostics. Afterwards `version` holds the version stored in the
// file. True when every step ran and 2.71 was stored. A version of 2.71 or above is left as
// it is (True).
bool dbMakeVersion(db::Database& database, float& version, UpgradeForm form, const UpgradeContext& context);

// The version stored in the Variables row; nullopt when it is Null or there is no row.
// Throws DbError.
std::optional<float> storedVersion(db::Database& database);

}  // namespace sestral::logdb
