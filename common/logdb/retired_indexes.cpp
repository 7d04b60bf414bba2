/*
 * Finds which of schema.h's retired index names still appear in a file's sqlite_schema and drops
 * them. HasRetiredIndexes only reports whether that list is non-empty. DropRetiredIndexes takes
 * the file's exclusive lock first, then opens the file holding that lock and drops the present
 * names in one transaction.
 */
#include "logdb/retired_indexes.h"

#include <optional>

#include "db/database_lock.h"
#include "db/error.h"
#include "db/transaction.h"
#include "logdb/schema.h"

namespace sestral::logdb {

namespace {

std::vector<std::string> presentRetiredIndexes(db::Database& database) {
    std::vector<std::string> present;
    for (const std::string& name : retiredIndexNames()) {
        const orvasta::Value found =
            database.queryValue("SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name = ?1", {name});
        if (found != orvasta::Value(0)) present.push_back(name);
    }
    return present;
}

}  // namespace

bool HasRetiredIndexes(db::Database& database) { return !presentRetiredIndexes(database).empty(); }

bool DropRetiredIndexes(const std::string& path) {
    std::optional<db::ExclusiveDatabaseLock> lock;
    try {
        lock.emplace(path);
    } catch (const db::DbError& e) {
        // Only "in use" becomes false, so a later open can try again. Any other lock failure
        // propagates to the caller.
        if (e.number() == db::err::kFileInUse) return false;
        throw;
    }
    db::OpenOptions options;
    options.heldLock = &*lock;
    db::Database database = db::Database::openExisting(path, options);
    db::Transaction t(database);
    // The list is read inside the transaction under the lock. A throw before commit leaves none of
    // the drops committed.
    for (const std::string& name : presentRetiredIndexes(database))
        database.exec("DROP INDEX IF EXISTS " + db::quoteIdentifier(name));
    t.commit();
    return true;
}

}  // namespace sestral::logdb
