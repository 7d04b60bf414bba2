/*
 * Keeps a side table in a SQLite report database that holds each table's creation date, last
 * change and hidden flag, keyed by table name without regard to case. createTableInfo must run
 * before the other statements touch that table. completeTableInfo runs it itself and then brings
 * the rows in line with sqlite_schema. The note functions keep single rows current as tables are
 * made, written, renamed or dropped.
 */
#include "reportdb/table_info.h"

#include "db/date_text.h"
#include "db/statement.h"
#include "reportdb/report_schema.h"

namespace sestral::designer {

namespace {

// Quoted once on first use, then reused by every statement below.
const std::string& quotedTable() {
    static const std::string name = db::quoteIdentifier(kTableInfoTable);
    return name;
}

std::optional<orvasta::DateTime> readDate(const db::Statement& row, int column) {
    if (row.isNull(column)) return std::nullopt;
    return db::parseDateText(row.getText(column));
}

}  // namespace

void createTableInfo(db::Database& db) {
    db.exec("CREATE TABLE IF NOT EXISTS " + quotedTable() +
            " (\"TableName\" TEXT COLLATE NOCASE PRIMARY KEY NOT NULL, \"DateCreated\" TEXT, \"LastUpdated\" TEXT, "
            "\"Hidden\" BOOLEAN DEFAULT 0)");
}

void completeTableInfo(db::Database& db, orvasta::DateTime now) {
    createTableInfo(db);
    // The side table itself is skipped so it never gets a row of its own. INSERT OR IGNORE leaves
    // existing rows, with their dates and Hidden, as they were.
    for (const std::string& table : allTables(db))
        if (table != kTableInfoTable)
            db.exec("INSERT OR IGNORE INTO " + quotedTable() +
                        " (\"TableName\", \"DateCreated\", \"LastUpdated\", \"Hidden\") VALUES (?1, ?2, ?2, 0)",
                    {table, now});
    db.exec("DELETE FROM " + quotedTable() +
            " WHERE \"TableName\" NOT IN (SELECT name FROM sqlite_schema WHERE type = 'table')");
}

// With no row for the name, the default TableInfo is returned: no dates and not hidden.
TableInfo tableInfo(db::Database& db, const std::string& table) {
    TableInfo info;
    db::Statement row = db.prepare("SELECT \"DateCreated\", \"LastUpdated\", \"Hidden\" FROM " + quotedTable() +
                                   " WHERE \"TableName\" = ?1");
    row.bind(1, table);
    if (row.step()) {
        info.created = readDate(row, 0);
        info.lastUpdated = readDate(row, 1);
        info.hidden = row.getBool(2);
    }
    return info;
}

void noteTableCreated(db::Database& db, const std::string& table, orvasta::DateTime now) {
    // REPLACE resets both dates to now and Hidden to 0, even when a row already existed.
    db.exec("INSERT OR REPLACE INTO " + quotedTable() +
                " (\"TableName\", \"DateCreated\", \"LastUpdated\", \"Hidden\") VALUES (?1, ?2, ?2, 0)",
            {table, now});
}

void noteTableChanged(db::Database& db, const std::string& table, orvasta::DateTime now) {
    // An existing row keeps DateCreated and Hidden and takes only the new LastUpdated; a missing
    // row is made with both dates set to now.
    db.exec("INSERT INTO " + quotedTable() +
                " (\"TableName\", \"DateCreated\", \"LastUpdated\", \"Hidden\") VALUES (?1, ?2, ?2, 0) "
                "ON CONFLICT (\"TableName\") DO UPDATE SET \"LastUpdated\" = excluded.\"LastUpdated\"",
            {table, now});
}

void noteTableRenamed(db::Database& db, const std::string& oldTable, const std::string& newTable,
                      orvasta::DateTime now) {
    // exec gives 0 when the old name had no row, and then the new name gets a fresh row as if just
    // created. A moved row keeps its DateCreated and Hidden.
    if (db.exec("UPDATE " + quotedTable() + " SET \"TableName\" = ?2, \"LastUpdated\" = ?3 WHERE \"TableName\" = ?1",
                {oldTable, newTable, now}) == 0)
        noteTableCreated(db, newTable, now);
}

void forgetTable(db::Database& db, const std::string& table) {
    db.exec("DELETE FROM " + quotedTable() + " WHERE \"TableName\" = ?1", {table});
}

}  // namespace sestral::designer
