#include "logdb/logdb_cycle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "db/database.h"
#include "db/database_lock.h"
#include "file_lock.h"
#include "logdb/identity.h"
#include "logdb/logdb_create.h"
#include "logdb/logdb_open.h"
#include "run/progress.h"

namespace orvasta {

namespace db = sestral::db;

namespace {

constexpr int kLastCycleNumber = 998;

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string errorText(const db::DbError& e) { return std::to_string(e.number()) + " " + e.what(); }

// Moves a file to a name that must not exist yet; an existing target is never replaced.
void moveNoReplace(const std::string& from, const std::string& to) {
    const int error = sestral::moveNoReplace(from, to);
    if (error == 0) return;
    if (error == EEXIST) throw db::DbError(db::err::kAlreadyExists, "'" + to + "' already exists.");
    throw db::DbError(db::err::kCannotOpen, "Could not move '" + from + "' to '" + to + "': " + std::strerror(error));
}

// Writes whatever the file's write-ahead log still holds into the file itself, so that the
// file alone is the whole database. The caller holds the file's exclusive lock. A file that
// is not a log database (3049) is neither opened nor moved.
void checkpoint(const db::ExclusiveDatabaseLock& lock) {
    db::OpenOptions options;
    options.heldLock = &lock;
    db::Database database = sestral::logdb::openLogDatabase(lock.databasePath(), options);
    db::Statement truncate = database.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
    if (truncate.step() && truncate.getInt64(0) != 0)
        throw db::DbError(db::err::kLocked, "The journal of '" + lock.databasePath() + "' could not be written back.");
}

}  // namespace

std::string cycledFileName(const std::string& path, int n) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", n);
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t period = path.rfind('.');
    if (period == std::string::npos || period <= nameStart) return path + "." + digits;
    return path.substr(0, period) + "." + digits + path.substr(period);
}

double CycleRunDatabase(LogDbRun& run) {
    if (run.DatabaseFile.empty()) return 0;
    CloseRunDatabase(run);
    const std::string file = runDatabasePath(run);
    run.DatabaseFile = file;
    // Before any lock file is made beside it: a file that is not a log database stays as it
    // is, alone, and so does the name of a database not made yet (missing, or an empty file).
    const auto identity = sestral::logdb::identifyLogDatabase(file);
    if (identity == sestral::logdb::FileIdentity::Missing || identity == sestral::logdb::FileIdentity::Empty) {
        diagnose(run, "CycleDatabase: there is no log database at " + file + " yet");
        ShowNoLogDatabaseYet(run, file);
        return 0;
    }
    if (identity == sestral::logdb::FileIdentity::Foreign) {
        diagnose(run, "CycleDatabase: " + errorText(sestral::logdb::notALogDatabase(file)));
        return 0;
    }

    std::string numbered;
    int n = 1;
    for (; n <= kLastCycleNumber; ++n) {
        numbered = cycledFileName(file, n);
        if (!fileExists(numbered)) break;
    }
    if (n > kLastCycleNumber) {
        diagnose(run, "CycleDatabase: every numbered name is taken " + file);
        return 0;
    }

    // The old name stays locked from the move until the new file is complete, so no other
    // process finds it missing and makes a database of its own there.
    std::optional<db::ExclusiveDatabaseLock> lock;
    try {
        lock.emplace(file);
        if (!fileExists(file)) throw db::DbError(db::err::kFileNotFound, "Could not find file '" + file + "'.");
        db::ExclusiveDatabaseLock numberedLock(numbered);
        checkpoint(*lock);
        moveNoReplace(file, numbered);
        db::removeJournalFiles(file);
    } catch (const db::DbError& e) {
        diagnose(run, "CycleDatabase: " + errorText(e) + " " + file + " " + numbered);
        return 0;
    }

    run.DatabaseTemplate = numbered;
    bool fileCreated = false;
    CreateOptions options;
    options.heldLock = &*lock;
    options.fileCreated = &fileCreated;
    if (dbCreate(run, true, options)) return -1;

    // No new database: the old one goes back under its name, as it was.
    try {
        if (fileCreated) {
            ::unlink(file.c_str());
            db::removeJournalFiles(file);
        }
        db::ExclusiveDatabaseLock numberedLock(numbered);
        moveNoReplace(numbered, file);
        diagnose(run, "CycleDatabase: the new database could not be created " + file + " " + numbered);
    } catch (const db::DbError& e) {
        diagnose(run, "CycleDatabase: " + errorText(e) + " " + file + " " + numbered);
    }
    return 0;
}

}  // namespace orvasta
