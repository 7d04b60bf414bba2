#include "db/database_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "db/error.h"
#include "db/file_header.h"

namespace sestral::db {

namespace {

// The lock files of a database are as private as the database itself, so that whoever may
// open the database may lock it too (a database shared with a group has lock files the group
// can open); those of a database not made yet are its owner's alone, as a new database is.
unsigned lockFileMode(const std::string& databasePath) {
    struct stat st {};
    if (::stat(databasePath.c_str(), &st) != 0) return 0600;
    return (st.st_mode & 0666) | 0600;
}

[[noreturn]] void throwOpenError(const std::string& path, int error) {
    if (error == ENOSPC || error == EDQUOT)
        throw DbError(err::kDiskFull, "Could not create '" + path + "': " + std::strerror(error));
    if (error == ENOENT || error == ENOTDIR)
        throw DbError(err::kInvalidPath, "'" + path + "' is not a valid path: " + std::strerror(error));
    throw DbError(err::kCannotOpen, "Could not open '" + path + "': " + std::strerror(error));
}

[[noreturn]] void throwInUse(const std::string& databasePath) {
    throw DbError(err::kFileInUse, "Could not use '" + databasePath + "'; file already in use.");
}

bool removeFile(const std::string& path) {
    if (::unlink(path.c_str()) == 0) return true;
    const int error = errno;
    if (error == ENOENT) return false;
    throw DbError(err::kCannotOpen, "Could not delete '" + path + "': " + std::strerror(error));
}

// Whether nothing at the name is a database: no file, a file of no byte, or bytes that begin
// with no SQLite header. Only a regular file is read.
bool holdsNoDatabase(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return true;
    if (!S_ISREG(st.st_mode)) return false;
    unsigned char header[kHeaderSize] = {};
    switch (readHeader(path, header)) {
    case HeaderRead::Missing:
    case HeaderRead::Empty:
    case HeaderRead::Short: return true;
    case HeaderRead::Ok: return !headerMark(header);
    case HeaderRead::Failed: return false;
    }
    return false;
}

// The update locks this process holds, by database path, with how many holders share each.
struct HeldUpdateLock {
    FileLock lock;
    int holders = 0;
};

std::mutex& updateLocksMutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, HeldUpdateLock>& updateLocks() {
    static std::map<std::string, HeldUpdateLock> held;
    return held;
}

}  // namespace

std::string lockFilePath(const std::string& databasePath) { return databasePath + ".lck"; }

std::string updateLockFilePath(const std::string& databasePath) { return databasePath + ".update.lck"; }

UpdateLock::UpdateLock(const std::string& databasePath) : m_path(databasePath) {
    std::lock_guard<std::mutex> guard(updateLocksMutex());
    auto& held = updateLocks();
    if (auto it = held.find(databasePath); it != held.end()) {
        ++it->second.holders;
        m_state = State::Held;
        return;
    }
    FileLock lock(updateLockFilePath(databasePath), FileLock::Mode::Exclusive, FileLock::Wait::Never,
                  lockFileMode(databasePath));
    if (lock.held()) {
        held[databasePath] = HeldUpdateLock{std::move(lock), 1};
        m_state = State::Held;
    } else if (lock.opened() && lock.error() == EWOULDBLOCK) {
        m_state = State::HeldElsewhere;
    } else {
        m_state = State::Unavailable;
        m_error = lock.error();
    }
}

UpdateLock::~UpdateLock() { release(); }

UpdateLock::UpdateLock(UpdateLock&& other) noexcept
    : m_path(std::move(other.m_path)), m_state(other.m_state), m_error(other.m_error) {
    other.m_state = State::Unavailable;
}

UpdateLock& UpdateLock::operator=(UpdateLock&& other) noexcept {
    if (this != &other) {
        release();
        m_path = std::move(other.m_path);
        m_state = other.m_state;
        m_error = other.m_error;
        other.m_state = State::Unavailable;
    }
    return *this;
}

void UpdateLock::release() {
    if (m_state != State::Held) return;
    m_state = State::Unavailable;
    std::lock_guard<std::mutex> guard(updateLocksMutex());
    auto& held = updateLocks();
    if (auto it = held.find(m_path); it != held.end() && --it->second.holders == 0) {
        // An update that leaves no database at the name (none was made, or the file it was
        // made in is empty again or holds only what another program wrote into it) leaves no
        // lock file beside it either; it goes while still locked, as deleteDatabaseFiles lets
        // it go.
        if (holdsNoDatabase(m_path)) ::unlink(updateLockFilePath(m_path).c_str());
        held.erase(it);
    }
}

bool UpdateLock::heldByThisProcess(const std::string& databasePath) {
    std::lock_guard<std::mutex> guard(updateLocksMutex());
    return updateLocks().count(databasePath) > 0;
}

bool UpdateLock::heldElsewhere(const std::string& databasePath) {
    if (heldByThisProcess(databasePath)) return false;
    // Only a database that was ever updated has the file; none is made by asking.
    const std::string path = updateLockFilePath(databasePath);
    if (::access(path.c_str(), F_OK) != 0) return false;
    FileLock probe(path, FileLock::Mode::Shared, FileLock::Wait::Never, lockFileMode(databasePath));
    return !probe.held() && probe.opened() && probe.error() == EWOULDBLOCK;
}

FileLock lockDatabase(const std::string& databasePath, FileLock::Mode mode) {
    const std::string lockPath = lockFilePath(databasePath);
    FileLock lock(lockPath, mode, FileLock::Wait::Never, lockFileMode(databasePath));
    if (lock.held()) return lock;
    if (!lock.opened()) throwOpenError(lockPath, lock.error());
    if (lock.error() == EWOULDBLOCK) throwInUse(databasePath);
    throw DbError(err::kCannotOpen, "Could not lock '" + lockPath + "': " + std::strerror(lock.error()));
}

FileLock lockDatabaseIfPossible(const std::string& databasePath) {
    const std::string lockPath = lockFilePath(databasePath);
    FileLock lock(lockPath, FileLock::Mode::Shared, FileLock::Wait::Never, lockFileMode(databasePath));
    if (lock.held()) return lock;
    if (!lock.opened()) {
        if (lock.error() == EACCES || lock.error() == EROFS) return FileLock();
        throwOpenError(lockPath, lock.error());
    }
    if (lock.error() == EWOULDBLOCK) throwInUse(databasePath);
    return FileLock();
}

ExclusiveDatabaseLock::ExclusiveDatabaseLock(std::string databasePath)
    : m_path(std::move(databasePath)), m_lock(lockDatabase(m_path, FileLock::Mode::Exclusive)) {
    if (UpdateLock::heldByThisProcess(m_path)) return;
    // Only a database that was ever updated has the file; none is made for the others.
    const std::string updatePath = updateLockFilePath(m_path);
    if (::access(updatePath.c_str(), F_OK) != 0) return;
    FileLock update(updatePath, FileLock::Mode::Exclusive, FileLock::Wait::Never, lockFileMode(m_path));
    if (update.held())
        m_updateLock = std::move(update);
    else if (update.opened() && update.error() == EWOULDBLOCK)
        throwInUse(m_path);
}

bool deleteDatabaseFiles(const std::string& databasePath, DatabaseFile file, std::int32_t mark) {
    ExclusiveDatabaseLock lock(databasePath);
    return deleteDatabaseFiles(lock, file, mark);
}

bool deleteDatabaseFiles(const ExclusiveDatabaseLock& lock, DatabaseFile file, std::int32_t mark) {
    const std::string& databasePath = lock.databasePath();
    bool existed = false;
    bool ours = true;
    if (file == DatabaseFile::Removed) {
        existed = removeFile(databasePath);
    } else {
        struct stat st {};
        existed = ::stat(databasePath.c_str(), &st) == 0;
        // A file that is empty already is not touched (not even its times).
        ours = !existed || st.st_size == 0 || holdsMarkedHeader(databasePath, mark);
        if (existed && st.st_size > 0 && ours && ::truncate(databasePath.c_str(), 0) != 0) {
            const int error = errno;
            throw DbError(err::kCannotOpen, "Could not empty '" + databasePath + "': " + std::strerror(error));
        }
    }
    if (ours)
        for (const char* suffix : {"-wal", "-shm", "-journal"}) removeFile(databasePath + suffix);
    // The lock files go last, while still locked: an opener that races us finds either the
    // lock held or no database. An update of this process keeps its own.
    if (lock.holdsUpdateLock()) removeFile(updateLockFilePath(databasePath));
    removeFile(lockFilePath(databasePath));
    return existed && ours;
}

}  // namespace sestral::db
