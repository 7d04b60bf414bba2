// The lock file beside every database: "<file>.lck".
//
// Every Database holds a shared lock on it for its whole life; operations that must have the
// file to themselves (compact, cycle, repair, delete) hold it exclusively. Neither kind ever
// waits: meeting the other kind fails at once with 3045 ("file in use"), and the caller's
// retry rule decides what happens next.
//
// The locks are FileLocks (file_lock.h), so a process that holds a Database on a file cannot
// also take the exclusive lock on it. To work on a file under the exclusive lock, open it with
// OpenOptions::heldLock (database.h), which takes no shared lock of its own.
#pragma once

#include <string>

#include "file_lock.h"

namespace sestral::db {

std::string lockFilePath(const std::string& databasePath);

// Locks "<databasePath>.lck", creating it when missing. Throws DbError: 3045 when the lock is
// held in the conflicting mode, 3044 when the folder does not exist, 3051 when the lock file
// cannot be opened otherwise.
FileLock lockDatabase(const std::string& databasePath, FileLock::Mode mode);

// For read-only opens: like lockDatabase(Shared), but a lock file that cannot be created
// (a read-only folder of shipped data) gives an empty lock instead of an error.
FileLock lockDatabaseIfPossible(const std::string& databasePath);

// The exclusive lock of compact, cycle, repair and delete, with the database it is for.
// Throws DbError 3045 when any Database (of this process or another) has the file open, or
// another exclusive holder exists.
class ExclusiveDatabaseLock {
public:
    explicit ExclusiveDatabaseLock(std::string databasePath);
    ExclusiveDatabaseLock(ExclusiveDatabaseLock&&) noexcept = default;
    ExclusiveDatabaseLock& operator=(ExclusiveDatabaseLock&&) noexcept = default;

    const std::string& databasePath() const { return m_path; }

private:
    std::string m_path;
    FileLock m_lock;
};

// Removes a database with its "-wal", "-shm" and "-journal" files and its lock file, under
// the exclusive lock. Returns false when there was no database file. Throws DbError 3045
// when the file is in use, 3051 when a file cannot be removed.
bool deleteDatabaseFiles(const std::string& databasePath);

}  // namespace sestral::db
