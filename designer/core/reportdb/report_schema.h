// The tables of a report database and the statements that make them.
//
//   _sysVariables     one row: the schema version (a single-precision number)
//   _sysReports       one row per report: its report-wide settings (index on Name, unique)
//   <report name>     one element table per report: its outline (indexes on Name and Sequence)
//   _sysBaseElements  the toolbox: reusable elements, BuiltIn for those shipped
//   _sysTemplate      the rows that seed a new report's element table
//   _sysTableInfo     what a table carries besides its rows: when it was created and last
//                     changed, and whether it is hidden (table_info.h)
//
// A table is a report when its name does not begin with "_sys" (without case) and it is no
// table of SQLite's own. Index names are global in SQLite, so each index is named after its
// table ("<table>_Name", "<table>_Sequence") and renamed with it.
#pragma once

#include <string>
#include <vector>

#include "db/database.h"
#include "orvasta/value.h"

namespace sestral::designer {

// The current schema version and the one compare rule for versions: single precision.
inline constexpr float kSchemaVersion = 2.72f;

inline const std::string kVariablesTable = "_sysVariables";
inline const std::string kReportsTable = "_sysReports";
inline const std::string kBaseElementsTable = "_sysBaseElements";
inline const std::string kTemplateTable = "_sysTemplate";
inline const std::string kTableInfoTable = "_sysTableInfo";
inline const std::string kBuiltInColumn = "BuiltIn";

// "_sys" at the start, without case: a system table, never a report.
bool isSystemTableName(const std::string& name);

// Every table of the file that is not SQLite's own, in name order (without case).
std::vector<std::string> allTables(db::Database& db);
// The report tables among them.
std::vector<std::string> reportTables(db::Database& db);
// The name of the table that equals name without case, or "" when there is none.
std::string findTable(db::Database& db, const std::string& name);

// CREATE TABLE for an element table with every column of the layout; with the toolbox's
// BuiltIn column when builtIn.
std::string elementTableDdl(const std::string& table, bool builtIn = false);
std::string reportsTableDdl();

// Creates the indexes of an element table (Name, Sequence) or of _sysReports / the toolbox
// (Name) under their table-bound names; an index that cannot be made is left out.
void createElementIndexes(db::Database& db, const std::string& table);
// Drops the indexes of a table and makes them again under the table's current name.
void renameIndexes(db::Database& db, const std::string& oldTable, const std::string& newTable);

// Creates a report's element table from the canonical layout, with its indexes, and notes it
// in the side table as created now.
void createElementTable(db::Database& db, const std::string& table, orvasta::DateTime now);

// Creates every system table of an empty file at the current version (no reports).
void createReportSchema(db::Database& db);

// Reads the version of the first _sysVariables row; throws db::DbError when there is no
// such table or row.
float readSchemaVersion(db::Database& db);
void writeSchemaVersion(db::Database& db, float version);

}  // namespace sestral::designer
