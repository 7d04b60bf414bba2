// The definition tables of the log database (URL groups, application-argument groups,
// site-name groups, object types, browsers, operating systems), the change flags of the
// Variables row that say which of them were edited, and the recomputations that bring the
// derived columns of the lookup tables (and Stats.ObjectTypeID) back in line with them.
//
// Both deliverables use this: the designer raises a flag when it saves or imports
// definitions; the engine's run-bound forms (engine/src/recompute.h) load definitions for
// the import and run the recomputations with the run's status, cancel and diagnostics.
//
// Flags are three-valued. True: the definitions changed, recompute everything. False: up to
// date. Null: never changed; every recomputation except UpdateGroups returns at once on
// Null, UpdateGroups treats it as raised. A flag is cleared only at the very end of its
// recomputation, and never when a statement was given up or skipped, so an interrupted
// recomputation starts again from the beginning at its next call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "orvasta/host.h"

namespace sestral::logdb {

// ---- Change flags ---------------------------------------------------------------------

enum class ChangeFlag { Groups, ObjectTypes, Browsers, OperatingSystems, SiteNameGroups, AppArgGroups };

enum class FlagState { Null, False, True };

// The Variables column of a flag ("GroupsChanged", ...).
std::string_view changeFlagColumn(ChangeFlag flag);

// Reads the flag from the first Variables row: non-zero is True. Null when the value is
// Null or the table has no row. Throws DbError.
FlagState readChangeFlag(db::Database& database, ChangeFlag flag);

// Stores True (-1) or False (0) in the Variables row. Throws DbError.
void setChangeFlag(db::Database& database, ChangeFlag flag, bool raised);
inline void raiseChangeFlag(db::Database& database, ChangeFlag flag) { setChangeFlag(database, flag, true); }

// ---- Definitions ----------------------------------------------------------------------

enum class DefinitionKind { UrlGroups, AppArgGroups, SiteNameGroups, ObjectTypes, Browsers, OperatingSystems };

// One row per usable definition (both columns not Null), two texts each:
//   UrlGroups        GroupName, URL pattern          in the order the rows were added
//   AppArgGroups     GroupName, Arg pattern          in the order the rows were added
//   SiteNameGroups   GroupName, Arg pattern          in the order the rows were added
//   ObjectTypes      Object_Type, extension (".HTM") in the order the rows were added
//   Browsers         Browser, identifier             by ascending BrowserSequence
//   OperatingSystems OperatingSystem, identifier     by ascending OSSequence
// Patterns are LIKE patterns of the database (db/jet_like.h), used as stored.
using DefinitionRows = std::vector<std::vector<std::string>>;

// The engine's name of the loader of a kind ("dbGetGroupInfo", "GetAppArgInfo", ...), the
// prefix of its diagnostics.
std::string_view loaderName(DefinitionKind kind);

// Reads the definitions of a kind. Throws DbError.
DefinitionRows readDefinitions(db::Database& database, DefinitionKind kind);

// ---- Recomputations -------------------------------------------------------------------

// What a recomputation reaches the world through. Every callback may be left empty.
struct RecomputeContext {
    orvasta::Clock& clock;                          // the 2-second waits of the retry rule
    std::function<void()> yield;                    // the host's event loop during waits
    std::function<void(std::string_view)> diagnostics;  // silent: never shown to the user
    // Sets the progress text, total and position and publishes them.
    std::function<void(std::string_view text, std::int32_t total, std::int32_t index)> setStatus;
    // Publishes the progress as it stands again (after each statement that changed rows).
    std::function<void()> showStatus;
    // The host asked to stop.
    std::function<bool()> cancelled;
    // Receives the definitions each time they are loaded (the engine keeps them in the run).
    std::function<void(DefinitionKind, const DefinitionRows&)> definitionsLoaded;
};

// Loads the definitions of a kind under the plain retry rule; on failure the diagnostics get
// "<loader>: <error>" and the result is false (rows untouched).
bool loadDefinitions(db::Database& database, DefinitionKind kind, DefinitionRows& rows,
                     const RecomputeContext& context);

enum class RecomputeResult {
    NotNeeded,      // the flag (and AssignNew) asked for nothing
    NoDefinitions,  // no usable definition (or they could not be loaded): flag left as it was
    Cancelled,      // the host asked to stop: flag left as it was
    Incomplete,     // a statement was given up or skipped: flag left raised
    Done,           // finished; the flag is False now
    Unavailable,    // (the engine's forms) the run's database could not be opened
};

// The recomputations. Each runs its statements in transactions of its own (savepoints when
// the caller has one open) and returns how it ended; database errors never leave them.
//
// URL groups (iURL.GroupName), argument groups (iApplicationArgument.Application_Arg_Group)
// and site-name groups (iIP.Visitor_Site_Group from Site_Name or IP, iSource.Source_Site_Group
// from Source_Site): one set-based UPDATE per definition, in load order, each touching only
// rows that have no group yet, so the first matching definition wins. With the flag True the
// groups are cleared first; with it False only AssignNew does anything, filling rows without
// a group.
RecomputeResult UpdateGroups(db::Database& database, bool AssignNew, const RecomputeContext& context);
RecomputeResult UpdateAppArgGroups(db::Database& database, bool AssignNew, const RecomputeContext& context);
RecomputeResult UpdateSiteName(db::Database& database, bool AssignNew, const RecomputeContext& context);

// iClient.Browser / iClient.Operating_System, only when the flag is True: the column is
// cleared, then each user-agent text gets the name of the first definition (in sequence
// order) whose identifier it contains (ASCII letters without case); a text containing none
// stays Null.
RecomputeResult UpdateBrowsers(db::Database& database, const RecomputeContext& context);
RecomputeResult UpdateOperatingSystems(db::Database& database, const RecomputeContext& context);

// Rebuilds iObjectType from ObjectTypes plus "Other", gives every iURL row the type of its
// extension ("Other" when no definition names it; the first definition in load order when
// several do, as the import decides) and rewrites Stats.ObjectTypeID from its URL. Requests
// whose URLID names no iURL row (-1, 0) keep their value. Only when the flag is True.
RecomputeResult UpdateObjectTypes(db::Database& database, const RecomputeContext& context);

// The progress text of a step of UpdateObjectTypes (1..6).
std::string objectTypeStepText(int step);

// ---- Object type identifiers ----------------------------------------------------------

// The ObjectTypeID of the iObjectType row with that name (without case); -2 when there is
// none. Throws DbError.
std::int32_t objectTypeId(db::Database& database, std::string_view typeName);

}  // namespace sestral::logdb
