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
//
// Beside it, a log database that has ever been updated has its update lock "<file>.update.lck"
// (UpdateLock below): held by an update for its whole length, so that a second update is
// refused at once and an update that a crash ended blocks nobody, since the lock goes with its
// process.
#pragma once

#include <cstdint>
#include <string>

#include "file_lock.h"

namespace sestral::db {

std::string lockFilePath(const std::string& databasePath);
std::string updateLockFilePath(const std::string& databasePath);

// Locks "<databasePath>.lck", creating it when missing. Throws DbError: 3045 when the lock is
// held in the conflicting mode, 3044 when the folder does not exist, 3051 when the lock file
// cannot be opened otherwise.
FileLock lockDatabase(const std::string& databasePath, FileLock::Mode mode);

// For read-only opens: like lockDatabase(Shared), but a lock file that cannot be created
// (a read-only folder of shipped data) gives an empty lock instead of an error.
FileLock lockDatabaseIfPossible(const std::string& databasePath);

// The exclusive lock of compact, cycle, repair and delete, with the database it is for.
// Throws DbError 3045 when any Database (of this process or another) has the file open, or
// another exclusive holder exists, or an update of another process holds the update lock. An
// existing update lock file is held with it, so no update starts meanwhile; the update of this
// process may itself run the operation (a repair of the file it updates).
class ExclusiveDatabaseLock {
public:
    explicit ExclusiveDatabaseLock(std::string databasePath);
    ExclusiveDatabaseLock(ExclusiveDatabaseLock&&) noexcept = default;
    ExclusiveDatabaseLock& operator=(ExclusiveDatabaseLock&&) noexcept = default;

    const std::string& databasePath() const { return m_path; }
    // The update lock file is held here (and not by an update of this process), so it may go
    // with the database.
    bool holdsUpdateLock() const { return m_updateLock.held(); }

private:
    std::string m_path;
    FileLock m_lock;
    FileLock m_updateLock;
};

// The lock an update of a log database holds for its whole length: an exclusive flock on
// "<file>.update.lck", taken without waiting. Within one process it is shared: an update that
// runs inside another's (the load of a new database) and the exclusive operations of that
// update's own process pass it.
class UpdateLock {
public:
    enum class State {
        Held,           // this update may run
        HeldElsewhere,  // another process's update holds it: refuse at once
        Unavailable,    // the lock file cannot be made or opened (see error())
    };

    // Holds nothing (Unavailable, error 0).
    UpdateLock() = default;
    explicit UpdateLock(const std::string& databasePath);
    ~UpdateLock();
    UpdateLock(UpdateLock&& other) noexcept;
    UpdateLock& operator=(UpdateLock&& other) noexcept;
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

    State state() const { return m_state; }
    bool held() const { return m_state == State::Held; }
    // The errno of an Unavailable lock.
    int error() const { return m_error; }
    // Lets the lock go (once its last holder in this process does). Where no database is at
    // the name then (no file, or one of no byte), its lock file is removed.
    void release();

    // Whether an update of this process holds the lock of that database.
    static bool heldByThisProcess(const std::string& databasePath);
    // Whether an update of another process holds it now. The test takes the lock shared for
    // an instant when nobody holds it: an update that starts in that instant is refused as if
    // another one ran.
    static bool heldElsewhere(const std::string& databasePath);

private:
    std::string m_path;
    State m_state = State::Unavailable;
    int m_error = 0;
};

// What becomes of the database's own file when its files are deleted.
enum class DatabaseFile {
    Removed,
    // Emptied to no byte and kept, with its owner, group, mode and links: for a database made
    // in a file that was empty before (OpenOptions::takeEmptyFile), which is left as it was.
    // Only while the file begins with that database's header and mark: bytes another program
    // wrote there are never taken away, and such a file is left as it is, with whatever
    // journal files are beside it (only the lock files go).
    Emptied,
};

// Removes a database with its "-wal", "-shm" and "-journal" files, its lock file and its
// update lock file, under the exclusive lock. `mark` is the one the database was made with
// (OpenOptions::applicationId), which an Emptied file must carry. Returns false when there was
// no database file, or it was left as it is. Throws DbError 3045 when the file is in use, 3051
// when a file cannot be removed.
bool deleteDatabaseFiles(const std::string& databasePath, DatabaseFile file = DatabaseFile::Removed,
                         std::int32_t mark = 0);
// The same under an exclusive lock the caller holds (and goes on holding on a lock file that
// has no name any more).
bool deleteDatabaseFiles(const ExclusiveDatabaseLock& lock, DatabaseFile file = DatabaseFile::Removed,
                         std::int32_t mark = 0);

}  // namespace sestral::db
