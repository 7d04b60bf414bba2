// The state behind a Database, shared with Transaction, which stands above it: nothing here
// knows that class. Private to the layer.
#pragma once

#include <sqlite3.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "db/database.h"
#include "db/database_lock.h"
#include "db/statement.h"

namespace sestral::db {

struct Database::Impl {
    sqlite3* db = nullptr;
    FileLock lock;
    std::string path;
    bool readOnly = false;
    int busyTimeoutMs = 0;  // as set on the connection
    // Open transaction levels, outermost first, each known by its link to this state, which
    // is cleared when the connection goes before the level does.
    std::vector<Impl**> transactions;
    // The statements of exec and queryValue by their text, kept compiled and reset between
    // uses: the update runs the same bookkeeping statements thousands of times.
    std::unordered_map<std::string, Statement> statements;
    static constexpr std::size_t kMaxStatements = 64;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        statements.clear();
        for (Impl** level : transactions) *level = nullptr;
        // Close before the lock goes, so that no exclusive holder sees the file while this
        // connection still checkpoints it. close_v2 tolerates statements still alive.
        if (db) sqlite3_close_v2(db);
        db = nullptr;
    }

    // Runs trusted text of the layer's own (transaction control, pragmas).
    void run(const char* sql) {
        int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) throwSqliteError(db, rc);
    }
};

}  // namespace sestral::db
