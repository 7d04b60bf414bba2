/*
 * Holds flock locks on lock files and does the whole-file reads, the atomic replacements and the
 * renames that the shared stores use. A FileLock keeps its descriptor only while it holds the
 * lock, so held() is just m_fd >= 0. replaceFile writes a temporary beside the target, flushes it,
 * renames it into place and then flushes the folder through syncFolderOf. Failures come back as
 * bools, read statuses or errno values.
 */
#include "file_lock.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sestral {

namespace {

// "a" gives ".", "/a" gives "/", and "x/y" gives "x".
std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A short write drops the bytes already written and loops for the rest, while an
        // interrupted one is simply retried.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

FileLock::FileLock(const std::string& lockPath, Mode mode, Wait wait, unsigned createMode) {
    int fd;
    do {
        fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, static_cast<mode_t>(createMode));
    } while (fd < 0 && errno == EINTR);
    // A read-only descriptor takes an flock just as well, so a lock file that cannot be opened for
    // writing still serves.
    if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_error = errno;
        return;
    }
    // Set before locking, so that opened() tells a failed open from a failed lock.
    m_opened = true;
    const int op = (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | (wait == Wait::Never ? LOCK_NB : 0);
    while (::flock(fd, op) != 0) {
        // On any other error the descriptor is closed and m_fd stays -1, so held() is false.
        if (errno != EINTR) {
            m_error = errno;
            ::close(fd);
            return;
        }
    }
    m_fd = fd;
}

FileLock::~FileLock() { release(); }

FileLock::FileLock(FileLock&& other) noexcept : m_fd(other.m_fd), m_opened(other.m_opened), m_error(other.m_error) {
    // The source gives up its descriptor so that its destructor does not close it and drop the
    // lock.
    other.m_fd = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far is dropped before the other's is taken over.
        release();
        m_fd = other.m_fd;
        m_opened = other.m_opened;
        m_error = other.m_error;
        other.m_fd = -1;
    }
    return *this;
}

void FileLock::release() {
    // Closing the descriptor drops the flock.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

ReadStatus readWholeFile(const std::string& path, std::string& bytes) {
    // Cleared first, so every outcome other than Ok leaves bytes empty.
    bytes.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            bytes.clear();
            return ReadStatus::Failed;
        }
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ReadStatus::Ok;
}

bool replaceFile(const std::string& path, std::string_view bytes, unsigned mode) {
    // The temporary sits in the target's folder, so the rename stays on one file system and swaps
    // the name in a single step.
    std::string temp = path + ".tmp-XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // fchmod sets the final mode, since mkostemp creates the file as 0600; fsync puts the bytes on
    // disk before the name points at them.
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    // errno is saved now because close and unlink may change it before the caller reads it.
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        errno = error;
        return false;
    }
    syncFolderOf(path);
    return true;
}

void syncFolderOf(const std::string& path) {
    const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

std::string keepCopyAside(const std::string& path) {
    for (int n = 1; n <= 10000; ++n) {
        std::string aside = path + ".bad-" + std::to_string(n);
        // A hard link fails with EEXIST when the name is taken, so the next number is tried; any
        // other error ends the search.
        if (::link(path.c_str(), aside.c_str()) == 0) return aside;
        if (errno != EEXIST) return {};
    }
    return {};
}

int moveNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL or ENOSYS means the file system or kernel lacks the no-replace rename; every other
    // error, EEXIST included, is returned.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // link also refuses an existing target with EEXIST, so the fallback never replaces one either.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace sestral
