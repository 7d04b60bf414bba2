// The lock file beside every database: "<file>.lck".
//
// Every Database holds a shared flock on it for its whole life; operations that must have
// the file to themselves (compact, cycle, repair, delete) hold it exclusively. Neither kind
// ever waits: meeting the other kind fails at once with 3045 ("file in use"), and the
// caller's retry rule decides what happens next.
//
// flock belongs to an open file description, so two locks taken in the same process
// conflict exactly as two processes' would: a process that holds a Database on a file
// cannot also take the exclusive lock on it. To work on a file under the exclusive lock,
// open it with OpenOptions::heldLock (database.h), which takes no shared lock of its own.
#pragma once

#include <string>

namespace sestral::db {

std::string lockFilePath(const std::string& databasePath);

// An flock on a lock file, released when the object goes.
class FileLock {
public:
    enum class Mode { Shared, Exclusive };

    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Locks "<databasePath>.lck", creating it when missing. Throws DbError: 3045 when the
    // lock is held in the conflicting mode, 3044 when the folder does not exist, 3051 when
    // the lock file cannot be opened otherwise.
    static FileLock acquire(const std::string& databasePath, Mode mode);

    // For read-only opens: like acquire(Shared), but a lock file that cannot be created
    // (a read-only folder of shipped data) gives an empty lock instead of an error.
    static FileLock acquireSharedIfPossible(const std::string& databasePath);

    bool held() const { return m_fd >= 0; }
    void release();

private:
    explicit FileLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

// The exclusive lock of compact, cycle, repair and delete. Throws DbError 3045 when any
// Database (of this process or another) has the file open, or another exclusive holder
// exists.
class ExclusiveFileLock {
public:
    explicit ExclusiveFileLock(std::string databasePath);
    ExclusiveFileLock(ExclusiveFileLock&&) noexcept = default;
    ExclusiveFileLock& operator=(ExclusiveFileLock&&) noexcept = default;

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
