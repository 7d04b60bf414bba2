// What a report database keeps about each table besides its rows: when it was created, when
// it last changed and whether it is hidden (a hidden table is passed over by the schema
// upgrade). SQLite keeps none of this, so the side table _sysTableInfo holds it, one row per
// table by name (without case). The catalogue keeps it in step whenever it creates, copies,
// imports, renames or drops a report, and the record operations mark a table changed when
// they write into it.
#pragma once

#include <optional>
#include <string>

#include "db/database.h"
#include "orvasta/value.h"

namespace sestral::designer {

struct TableInfo {
    std::optional<orvasta::DateTime> created;
    std::optional<orvasta::DateTime> lastUpdated;
    bool hidden = false;
};

// Creates the side table when the file has none.
void createTableInfo(db::Database& db);
// Gives every table without a row one dated now, and drops the rows of tables that are
// gone. For a file written without the side table.
void completeTableInfo(db::Database& db, orvasta::DateTime now);

// What is known about a table; nothing (no dates, not hidden) when it has no row.
TableInfo tableInfo(db::Database& db, const std::string& table);

void noteTableCreated(db::Database& db, const std::string& table, orvasta::DateTime now);
void noteTableChanged(db::Database& db, const std::string& table, orvasta::DateTime now);
void noteTableRenamed(db::Database& db, const std::string& oldTable, const std::string& newTable,
                      orvasta::DateTime now);
void forgetTable(db::Database& db, const std::string& table);

}  // namespace sestral::designer
