/*
 * Serialises use of a database through an flock on a "<database>.lck" file beside it. FileLock
 * owns the lock file's descriptor, with -1 meaning no lock, and closing it drops the lock; acquire
 * and acquireSharedIfPossible open the file and lock it without waiting, and deleteDatabaseFiles
 * holds an exclusive lock while removing the database and its side files.
 */
#include "db/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "db/error.h"

namespace sestral::db {

namespace {

// A missing folder on the path is reported as kInvalidPath; every other open failure as
// kCannotOpen.
[[noreturn]] void throwOpenError(const std::string& path, int error) {
    if (error == ENOENT || error == ENOTDIR)
        throw DbError(err::kInvalidPath, "'" + path + "' is not a valid path: " + std::strerror(error));
    throw DbError(err::kCannotOpen, "Could not open '" + path + "': " + std::strerror(error));
}

[[noreturn]] void throwInUse(const std::string& databasePath) {
    throw DbError(err::kFileInUse, "Could not use '" + databasePath + "'; file already in use.");
}

int openLockFile(const std::string& lockPath, int& error) {
    int fd;
    do {
        fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    // Another user's lock file, or a read-only folder that already has one: a read-only
    // descriptor locks just as well.
    if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    error = fd < 0 ? errno : 0;
    return fd;
}

bool lockNow(int fd, FileLock::Mode mode, int& error) {
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting.
    int op = (mode == FileLock::Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    int rc;
    do {
        rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    error = rc == 0 ? 0 : errno;
    return rc == 0;
}

// Returns whether the file was there; a missing file is not an error, any other failure throws.
bool removeFile(const std::string& path) {
    if (::unlink(path.c_str()) == 0) return true;
    if (errno == ENOENT) return false;
    throw DbError(err::kCannotOpen, "Could not delete '" + path + "': " + std::strerror(errno));
}

}  // namespace

std::string lockFilePath(const std::string& databasePath) { return databasePath + ".lck"; }

FileLock::~FileLock() { release(); }

FileLock::FileLock(FileLock&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void FileLock::release() {
    // Closing the descriptor drops the flock.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

FileLock FileLock::acquire(const std::string& databasePath, Mode mode) {
    std::string lockPath = lockFilePath(databasePath);
    int error = 0;
    int fd = openLockFile(lockPath, error);
    if (fd < 0) throwOpenError(lockPath, error);
    // Wrapping the descriptor before locking lets a throw below close it through the destructor.
    FileLock lock(fd);
    if (!lockNow(fd, mode, error)) {
        if (error == EWOULDBLOCK) throwInUse(databasePath);
        throw DbError(err::kCannotOpen, "Could not lock '" + lockPath + "': " + std::strerror(error));
    }
    return lock;
}

FileLock FileLock::acquireSharedIfPossible(const std::string& databasePath) {
    int error = 0;
    int fd = openLockFile(lockFilePath(databasePath), error);
    if (fd < 0) {
        // When the lock file cannot be created or opened for lack of rights, the caller proceeds
        // with no lock.
        if (error == EACCES || error == EROFS) return FileLock();
        throwOpenError(lockFilePath(databasePath), error);
    }
    FileLock lock(fd);
    if (!lockNow(fd, Mode::Shared, error)) {
        if (error == EWOULDBLOCK) throwInUse(databasePath);
        // Any lock failure other than contention also yields an empty lock rather than an error.
        return FileLock();
    }
    return lock;
}

ExclusiveFileLock::ExclusiveFileLock(std::string databasePath)
    : m_path(std::move(databasePath)), m_lock(FileLock::acquire(m_path, FileLock::Mode::Exclusive)) {}

bool deleteDatabaseFiles(const std::string& databasePath) {
    // Throws kFileInUse while another holder has the lock file locked, so nothing is deleted under
    // it.
    ExclusiveFileLock lock(databasePath);
    bool existed = removeFile(databasePath);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) removeFile(databasePath + suffix);
    // The lock file goes last, while still locked: an opener that races us finds either the
    // lock held or no database.
    removeFile(lockFilePath(databasePath));
    return existed;
}

}  // namespace sestral::db
