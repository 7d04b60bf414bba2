#include "reportdb/report_schema.h"

#include <charconv>
#include <cstdlib>

#include "db/statement.h"
#include "reportdb/report_layout.h"
#include "reportdb/table_info.h"
#include "text_helpers.h"

namespace sestral::designer {

namespace {

using db::quoteIdentifier;

template <class Record>
std::string columnList(const std::vector<ColumnSpec<Record>>& columns) {
    std::string sql;
    for (const auto& c : columns) {
        if (!sql.empty()) sql += ",\n  ";
        sql += columnDefinition(c.name, c.type);
    }
    return sql;
}

void createIndex(db::Database& db, const std::string& table, const std::string& column, bool unique) {
    try {
        db.exec(std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX IF NOT EXISTS " +
                quoteIdentifier(table + "_" + column) + " ON " + quoteIdentifier(table) + " (" +
                quoteIdentifier(column) + ")");
    } catch (const db::DbError&) {
        // A table works without its index; a name that clashes with another object is left out.
    }
}

}  // namespace

bool isSystemTableName(const std::string& name) {
    return name.size() >= 4 && equalsNoCase(std::string_view(name).substr(0, 4), "_sys");
}

std::vector<std::string> allTables(db::Database& db) {
    std::vector<std::string> names;
    db::Statement list = db.prepare(
        "SELECT name FROM sqlite_schema WHERE type = 'table' AND lower(substr(name, 1, 7)) <> 'sqlite_' "
        "ORDER BY name COLLATE NOCASE");
    while (list.step()) names.push_back(list.getText(0));
    return names;
}

std::vector<std::string> reportTables(db::Database& db) {
    std::vector<std::string> names;
    for (std::string& name : allTables(db))
        if (!isSystemTableName(name)) names.push_back(std::move(name));
    return names;
}

std::string findTable(db::Database& db, const std::string& name) {
    const orvasta::Value found = db.queryValue(
        "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE "
        "AND lower(substr(name, 1, 7)) <> 'sqlite_'",
        {name});
    return found.isText() ? found.text() : std::string();
}

std::string elementTableDdl(const std::string& table, bool builtIn) {
    std::string sql = "CREATE TABLE " + quoteIdentifier(table) + " (\n  " + columnList(elementColumns());
    if (builtIn) sql += ",\n  " + columnDefinition(kBuiltInColumn, ColumnType::YesNo);
    return sql + "\n)";
}

std::string reportsTableDdl() {
    return "CREATE TABLE " + quoteIdentifier(kReportsTable) + " (\n  " + columnList(reportColumns()) + "\n)";
}

void createElementIndexes(db::Database& db, const std::string& table) {
    createIndex(db, table, "Name", false);
    createIndex(db, table, "Sequence", false);
}

void renameIndexes(db::Database& db, const std::string& oldTable, const std::string& newTable) {
    std::vector<std::string> indexes;
    {
        db::Statement list = db.prepare(
            "SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = ?1 COLLATE NOCASE AND sql IS NOT NULL");
        list.bind(1, newTable);
        while (list.step()) indexes.push_back(list.getText(0));
    }
    for (const std::string& index : indexes)
        if (index.size() > oldTable.size() && equalsNoCase(index.substr(0, oldTable.size() + 1), oldTable + "_"))
            db.exec("DROP INDEX " + quoteIdentifier(index));
    createElementIndexes(db, newTable);
}

void createElementTable(db::Database& db, const std::string& table, orvasta::DateTime now) {
    db.exec(elementTableDdl(table));
    createElementIndexes(db, table);
    noteTableCreated(db, table, now);
}

void createReportSchema(db::Database& db) {
    db.exec("CREATE TABLE " + quoteIdentifier(kVariablesTable) + " (\"version\" REAL)");
    db.exec("INSERT INTO " + quoteIdentifier(kVariablesTable) + " (\"version\") VALUES (NULL)");
    writeSchemaVersion(db, kSchemaVersion);
    db.exec(reportsTableDdl());
    createIndex(db, kReportsTable, "Name", true);
    db.exec(elementTableDdl(kBaseElementsTable, true));
    createIndex(db, kBaseElementsTable, "Name", false);
    db.exec(elementTableDdl(kTemplateTable));
    createElementIndexes(db, kTemplateTable);
    createTableInfo(db);
}

float readSchemaVersion(db::Database& db) {
    db::Statement first = db.prepare("SELECT \"version\" FROM " + quoteIdentifier(kVariablesTable) + " LIMIT 1");
    if (!first.step()) throw db::DbError(db::err::kItemMissing, "The report database holds no version");
    return static_cast<float>(first.getDouble(0));
}

void writeSchemaVersion(db::Database& db, float version) {
    // Stored as the decimal that reads back as this single-precision value, so that the
    // stock sqlite3 tool shows 2.71 and not 2.71000003814697.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text - 1, version).ptr;
    *end = '\0';
    db.exec("UPDATE " + quoteIdentifier(kVariablesTable) + " SET \"version\" = ?1 WHERE rowid = (SELECT min(rowid) FROM " +
                quoteIdentifier(kVariablesTable) + ")",
            {std::strtod(text, nullptr)});
}

}  // namespace sestral::designer
