#include "db/database_lock.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "db/error.h"

namespace sestral::db {

namespace {

// Readable by everyone: other users' read-only opens of a shared database lock it too.
constexpr unsigned kLockFileMode = 0644;

[[noreturn]] void throwOpenError(const std::string& path, int error) {
    if (error == ENOENT || error == ENOTDIR)
        throw DbError(err::kInvalidPath, "'" + path + "' is not a valid path: " + std::strerror(error));
    throw DbError(err::kCannotOpen, "Could not open '" + path + "': " + std::strerror(error));
}

[[noreturn]] void throwInUse(const std::string& databasePath) {
    throw DbError(err::kFileInUse, "Could not use '" + databasePath + "'; file already in use.");
}

bool removeFile(const std::string& path) {
    if (::unlink(path.c_str()) == 0) return true;
    if (errno == ENOENT) return false;
    throw DbError(err::kCannotOpen, "Could not delete '" + path + "': " + std::strerror(errno));
}

}  // namespace

std::string lockFilePath(const std::string& databasePath) { return databasePath + ".lck"; }

FileLock lockDatabase(const std::string& databasePath, FileLock::Mode mode) {
    const std::string lockPath = lockFilePath(databasePath);
    FileLock lock(lockPath, mode, FileLock::Wait::Never, kLockFileMode);
    if (lock.held()) return lock;
    if (!lock.opened()) throwOpenError(lockPath, lock.error());
    if (lock.error() == EWOULDBLOCK) throwInUse(databasePath);
    throw DbError(err::kCannotOpen, "Could not lock '" + lockPath + "': " + std::strerror(lock.error()));
}

FileLock lockDatabaseIfPossible(const std::string& databasePath) {
    const std::string lockPath = lockFilePath(databasePath);
    FileLock lock(lockPath, FileLock::Mode::Shared, FileLock::Wait::Never, kLockFileMode);
    if (lock.held()) return lock;
    if (!lock.opened()) {
        if (lock.error() == EACCES || lock.error() == EROFS) return FileLock();
        throwOpenError(lockPath, lock.error());
    }
    if (lock.error() == EWOULDBLOCK) throwInUse(databasePath);
    return FileLock();
}

ExclusiveDatabaseLock::ExclusiveDatabaseLock(std::string databasePath)
    : m_path(std::move(databasePath)), m_lock(lockDatabase(m_path, FileLock::Mode::Exclusive)) {}

bool deleteDatabaseFiles(const std::string& databasePath) {
    ExclusiveDatabaseLock lock(databasePath);
    bool existed = removeFile(databasePath);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) removeFile(databasePath + suffix);
    // The lock file goes last, while still locked: an opener that races us finds either the
    // lock held or no database.
    removeFile(lockFilePath(databasePath));
    return existed;
}

}  // namespace sestral::db
