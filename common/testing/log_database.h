// Test support: log databases of the current layout for tests of code that works on one,
// and small helpers to look into database files, ours and the stock sqlite3 program's way.
#pragma once

#include <cstdint>
#include <string>

#include "db/database.h"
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

// What the stock sqlite3 program prints, errors included, for a statement on a file.
inline std::string sqliteTool(const std::string& path, const std::string& sql) {
    return runProgram({"sqlite3", "-batch", path, sql}, true).output;
}

}  // namespace sestral::test
