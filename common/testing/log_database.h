// Test support: a log database of the current layout, as creation leaves it but without
// default rows, for tests of code that works on one.
#pragma once

#include <string>

#include "db/database.h"
#include "db/transaction.h"
#include "logdb/schema.h"

namespace sestral::test {

// Creates the file with every table of the layout and the Variables row of a new database
// (SiteNameGroupsChanged True, the other flags Null). Waits for no other connection.
inline db::Database createLogDatabase(const std::string& path) {
    db::OpenOptions options;
    options.busyTimeoutSeconds = 0;
    db::Database database = db::Database::create(path, options);
    db::Transaction tx(database);
    for (const std::string& sql : logdb::createSchemaStatements()) database.exec(sql);
    database.exec(logdb::insertInitialVariablesStatement());
    tx.commit();
    return database;
}

}  // namespace sestral::test
