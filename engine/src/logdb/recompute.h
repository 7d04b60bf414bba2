// The definition tables as a run uses them: the loaders that put the definitions into the
// run for the import, the recomputations of the derived lookup columns, the object type
// look-ups by name, and the schema upgrade, each bound to the run's database, status,
// Cancel and diagnostics. The work itself is in common/logdb (definitions.h, upgrade.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"
#include "logdb/definitions.h"
#include "logdb/log_db_run.h"

namespace orvasta {

// The context through which the recomputations of common/logdb report for this run: the
// engine's clock and yield, diagnose, the run's status (setStatus/ShowStatus), Cancel,
// and the run's *Defs fields, which take the definitions whenever they are loaded. It
// borrows the run, which must outlive it.
sestral::logdb::RecomputeContext recomputeContext(LogDbRun& run);

// The run's field for the definitions of a kind (UrlGroupDefs, ..., OSDefs).
LogDbRun::DefinitionRows& definitionField(LogDbRun& run, sestral::logdb::DefinitionKind kind);

// ---- Loaders --------------------------------------------------------------------------
// Each fills its run field (rows of two texts, logdb/definitions.h) from the run's log
// database, opening it first when needed. With Cancel set, or when the database cannot be
// opened or read (diagnosed with the loader's name), the field stays as it was and the
// result is false.
bool dbGetGroupInfo(LogDbRun& run);     // UrlGroupDefs
bool GetAppArgInfo(LogDbRun& run);      // AppArgGroupDefs
bool GetSiteNameInfo(LogDbRun& run);    // SiteNameGroupDefs
bool GetObjectTypeInfo(LogDbRun& run);  // ObjectTypeDefs
bool GetBrowserInfo(LogDbRun& run);     // BrowserDefs
bool GetOSSystemInfo(LogDbRun& run);    // OSDefs

// ---- Recomputations -------------------------------------------------------------------
// Each opens the run's database (dbOpen) and runs the recomputation of logdb/definitions.h
// with the run's context. All but UpdateGroups return at once when Cancel is set, before and
// after opening. None lets an error out: the result says how it ended (Unavailable when the
// database could not be opened).
using sestral::logdb::RecomputeResult;

// Also sets the run's GroupsUpdated when the groups were recomputed to the end.
RecomputeResult UpdateGroups(LogDbRun& run, bool AssignNew);
RecomputeResult UpdateAppArgGroups(LogDbRun& run, bool AssignNew);
RecomputeResult UpdateSiteName(LogDbRun& run, bool AssignNew);
RecomputeResult UpdateBrowsers(LogDbRun& run);
RecomputeResult UpdateOperatingSystems(LogDbRun& run);
RecomputeResult UpdateObjectTypes(LogDbRun& run);

// ---- Object type identifiers ----------------------------------------------------------

// ids[index] := the ObjectTypeID of the type of that name (without case), -2 when iObjectType
// has none; ids grows to hold index. Traps nothing: DbError reaches the caller (also when the
// database cannot be opened).
void dbGetObjectTypeID(LogDbRun& run, const std::string& typeName, std::vector<std::int32_t>& ids,
                       std::size_t index);

// For each name of the comma list (trimmed, empty items dropped) that is an object type,
// appends its ObjectTypeID to idList (comma-separated) and counts it; names that are no type
// are passed over. Returns the count. Database errors follow the plain retry rule; when one
// ends the call it is diagnosed with "dbGetObjectTypeList: ", idList stays as it was and the
// result is 0.
std::int16_t dbGetObjectTypeList(LogDbRun& run, const std::string& typeNames, std::string& idList);

}  // namespace orvasta
