// Test support: log databases of the current layout for tests of code that works on one,
// and small helpers to look into database files, ours and the stock sqlite3 program's way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "logdb/identity.h"
#include "logdb/schema.h"
#include "testing/child_process.h"

namespace sestral::test {

// Creates the file, marked as a log database, with every table of the layout and the
// Variables row of a new database (SiteNameGroupsChanged True, the other flags Null), but
// without default rows. Waits for no other connection.
inline db::Database createLogDatabase(const std::string& path) {
    db::OpenOptions options;
    options.busyTimeoutSeconds = 0;
    db::Database database = logdb::createLogDatabaseFile(path, options);
    db::Transaction tx(database);
    for (const std::string& sql : logdb::createSchemaStatements()) database.exec(sql);
    database.exec(logdb::insertInitialVariablesStatement());
    tx.commit();
    return database;
}

// One value of a query on a database file, opened read-only for the moment.
inline orvasta::Value queryFile(const std::string& path, const std::string& sql) {
    auto database = db::Database::openReadOnly(path);
    return database.queryValue(sql);
}

inline std::int64_t countRows(const std::string& path, const std::string& table) {
    return queryFile(path, "SELECT count(*) FROM " + db::quoteIdentifier(table)).integer();
}

// The stored requests of a log database, each as date, address, URL, bytes and status joined
// by tabs, sorted: a line of the logs stored twice or not at all shows here.
inline std::vector<std::string> storedRequests(const std::string& path) {
    auto database = db::Database::openReadOnly(path);
    db::Statement s = database.prepare(
        "SELECT s.Date, i.IP, u.URL, s.Bytes, s.HTTPStatus FROM Stats s LEFT JOIN iIP i ON i.IPID = s.IPid "
        "LEFT JOIN iURL u ON u.URLID = s.URLID");
    std::vector<std::string> rows;
    while (s.step())
        rows.push_back(s.getText(0) + "\t" + s.getText(1) + "\t" + s.getText(2) + "\t" + s.getText(3) + "\t" +
                       s.getText(4));
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Every table of a log database but LogFiles, the record of the files read (their names,
// sizes and hashes), row by row in rowid order: each row as its table's name and its values
// as SQL literals (quote()), so that a value's type and NULL show too. Two databases loaded
// with the same lines, from files of other names or forms, give the same rows.
inline std::vector<std::string> tablesButLogFiles(const std::string& path) {
    auto database = db::Database::openReadOnly(path);
    std::vector<std::string> tables, rows;
    db::Statement names =
        database.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'LogFiles' ORDER BY name");
    while (names.step()) tables.push_back(names.getText(0));
    for (const std::string& table : tables) {
        const std::string from = " FROM " + db::quoteIdentifier(table);
        std::string values;
        const db::Statement columns = database.prepare("SELECT *" + from);
        for (int c = 0; c < columns.columnCount(); ++c)
            values += (c ? " || char(9) || quote(" : "quote(") + db::quoteIdentifier(columns.columnName(c)) + ")";
        db::Statement s = database.prepare("SELECT " + values + from + " ORDER BY rowid");
        while (s.step()) rows.push_back(table + "\t" + s.getText(0));
    }
    return rows;
}

// The stored requests grouped by visit, each request as its storedRequests row with its
// page-view time and entry mark; visits and their requests sorted, so that visit numbers play
// no part. Requests without a visit form one group of their own.
inline std::vector<std::string> storedVisits(const std::string& path) {
    auto database = db::Database::openReadOnly(path);
    db::Statement s = database.prepare(
        "SELECT coalesce(s.Session, 'none'), s.Date, i.IP, u.URL, s.Bytes, s.HTTPStatus, "
        "coalesce(s.TimeViewed, ''), coalesce(s.EntryPage, '') FROM Stats s LEFT JOIN iIP i ON i.IPID = s.IPid "
        "LEFT JOIN iURL u ON u.URLID = s.URLID");
    std::map<std::string, std::vector<std::string>> visits;
    while (s.step()) {
        std::string request;
        for (int c = 1; c < 8; ++c) request += (c > 1 ? "\t" : "") + s.getText(c);
        const std::string visit = s.getText(0);
        visits[visit == "none" ? visit : "visit " + visit].push_back(std::move(request));
    }
    std::vector<std::string> grouped;
    for (auto& [visit, requests] : visits) {
        std::sort(requests.begin(), requests.end());
        std::string text = visit == "none" ? "none:" : "visit:";
        for (const std::string& r : requests) text += "\n  " + r;
        grouped.push_back(std::move(text));
    }
    std::sort(grouped.begin(), grouped.end());
    return grouped;
}

// What the stock sqlite3 program prints, errors included, for a statement on a file.
inline std::string sqliteTool(const std::string& path, const std::string& sql) {
    return runProgram({"sqlite3", "-batch", path, sql}, true).output;
}

}  // namespace sestral::test
