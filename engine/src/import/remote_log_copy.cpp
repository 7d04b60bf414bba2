/*
 * Makes the private copy files and removes the ones left behind. The constructor has mkostemp
 * create a uniquely named file, readable by its owner alone, then holds an exclusive flock on it
 * until the destructor unlinks and closes it. The sweep removes a file only when its name has the
 * copy's form and length, it is a regular non-empty file, and its lock can be taken at once.
 */
#include "import/remote_log_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace orvasta {

namespace {

// isCopyName needs exactly six characters after the prefix, so "remote-log-notes.txt", with nine,
// is never taken for a copy.
constexpr std::string_view kUniquePart = "XXXXXX";

bool isCopyName(std::string_view name) {
    const std::string_view prefix = kRemoteLogCopyPrefix;
    return name.size() == prefix.size() + kUniquePart.size() && name.substr(0, prefix.size()) == prefix;
}

}  // namespace

RemoteLogCopy::RemoteLogCopy(const std::string& folder)
    : m_path(folder + "/" + kRemoteLogCopyPrefix + std::string(kUniquePart)) {
    // mkostemp writes the unique characters into m_path in place, so path() names the file it
    // made.
    m_fd = ::mkostemp(m_path.data(), O_CLOEXEC);  // 0600
    if (m_fd < 0) {
        // m_fd stays negative, so made() is false and the destructor leaves the folder alone.
        m_error = errno;
        return;
    }
    // Until it is locked the copy is empty, and an empty copy is never taken for a leftover.
    while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

RemoteLogCopy::~RemoteLogCopy() {
    // The name is unlinked before the descriptor closes, so it goes while the lock is still held.
    if (m_fd < 0) return;
    ::unlink(m_path.c_str());
    ::close(m_fd);
}

int RemoveLeftoverRemoteLogCopies(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened counts as nothing removed.
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isCopyName(entry->d_name)) continue;
        const std::string path = folder + "/" + entry->d_name;
        // O_NOFOLLOW refuses a link under a copy's name and O_NONBLOCK keeps the open from
        // waiting, for instance on a FIFO.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // Free of every lock and not empty: its update is gone.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

}  // namespace orvasta
