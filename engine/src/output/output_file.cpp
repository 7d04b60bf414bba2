#include "output/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <vector>

#include "file_lock.h"
#include "paths.h"
#include "text_helpers.h"

namespace orvasta {

using sestral::writeAll;

namespace {

constexpr std::size_t kFlushAt = 64 * 1024;
constexpr std::size_t kCopyChunk = 64 * 1024;
constexpr int kNameAttempts = 100;
constexpr std::size_t kRandomLetters = 12;
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// An earlier release's temporary files were never locked: one this old belongs to no live run.
constexpr time_t kUnlockedFormAge = 24 * 60 * 60;
constexpr int kLinkHops = 40;  // as many as the kernel follows

std::string temporaryPrefix(const std::string& name) { return "." + name + ".~"; }

std::string randomPart() {
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    std::string part;
    for (std::size_t i = 0; i < kRandomLetters; ++i) part += kLetters[pick(random)];
    return part;
}

// The whole content behind the descriptor, read from its start.
bool readFrom(int fd, std::string& bytes) {
    bytes.clear();
    char chunk[kCopyChunk];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0;
        bytes.append(chunk, static_cast<std::size_t>(n));
        at += n;
    }
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Which of this program's temporary names the rest of an entry after ".<name>.~" is: the
// random part, the "<pid>-<n>" of an earlier release, or neither (a name of the user's own,
// such as an editor's ".<name>.~1~").
enum class TemporaryForm { None, Locked, Unlocked };

TemporaryForm temporaryForm(std::string_view rest) {
    if (rest.size() == kRandomLetters && rest.find_first_not_of(kLetters) == std::string_view::npos)
        return TemporaryForm::Locked;
    const std::size_t dash = rest.find('-');
    const auto number = [](std::string_view digits) {
        return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dash != std::string_view::npos && number(rest.substr(0, dash)) && number(rest.substr(dash + 1))
               ? TemporaryForm::Unlocked
               : TemporaryForm::None;
}

// Removes the entry of the folder when it is a regular file of this user that no process
// holds (an unlocked form only once it is old): a temporary file a killed run left. The lock
// is taken before the name goes, so a run that made the file a moment ago and locks it now
// finds it gone and takes another name.
void removeIfUnheld(int folder, const char* entry, TemporaryForm form) {
    struct stat named {};
    if (::fstatat(folder, entry, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
        named.st_uid != ::geteuid())
        return;
    if (form == TemporaryForm::Unlocked && named.st_mtime > ::time(nullptr) - kUnlockedFormAge) return;
    int fd = ::openat(folder, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = ::openat(folder, entry, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat opened {}, still {};
    if (::fstat(fd, &opened) == 0 && sameFile(opened, named) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(folder, entry, &still, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(still, opened))
        ::unlinkat(folder, entry, 0);
    ::close(fd);
}

// The temporary files of the output named `name` in the folder ("" for none) that nobody holds.
void removeStaleTemporaries(const std::string& folder, const std::string& name) {
    if (folder.empty()) return;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    const std::string prefix = temporaryPrefix(name);
    std::vector<std::pair<std::string, TemporaryForm>> found;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view entry(e->d_name);
        if (!entry.starts_with(prefix)) continue;
        const TemporaryForm form = temporaryForm(entry.substr(prefix.size()));
        if (form != TemporaryForm::None) found.emplace_back(entry, form);
    }
    for (const auto& [entry, form] : found) removeIfUnheld(::dirfd(d), entry.c_str(), form);
    ::closedir(d);
}

struct Temporary {
    int fd = -1;
    std::string path;
    int error = 0;
};

// A new temporary file of the output `name` in the folder (ending in "/"), locked.
template <typename Create>
Temporary makeTemporary(const Create& create, const std::string& folder, const std::string& name, unsigned mode) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        Temporary t;
        t.path = folder + temporaryPrefix(name) + randomPart();
        t.fd = create(t.path, mode);
        if (t.fd < 0) {
            if (errno == EEXIST) continue;
            t.error = errno;
            return t;
        }
        // Another run's clean-up may have taken the file between the create and the lock:
        // then it is gone, or about to be, and another name is taken.
        struct stat mine {}, named {};
        if (::flock(t.fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(t.fd, &mine) == 0 &&
            ::lstat(t.path.c_str(), &named) == 0 && sameFile(mine, named))
            return t;
        ::close(t.fd);
    }
    Temporary none;
    none.error = EEXIST;
    return none;
}

int createOwn(const std::string& path, unsigned mode) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
}

// The extended attributes (an ACL among them) of a file or a descriptor, by name. A file
// system without them has none.
using Attributes = std::map<std::string, std::string>;

template <typename List, typename Get>
bool attributesOf(const List& list, const Get& get, Attributes& out) {
    out.clear();
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = list(nullptr, 0);
        if (size < 0) return errno == ENOTSUP;
        std::string names(static_cast<std::size_t>(size), '\0');
        const ssize_t got = list(names.data(), names.size());
        if (got < 0) {
            if (errno == ERANGE) continue;  // one was added meanwhile
            return false;
        }
        names.resize(static_cast<std::size_t>(got));
        for (std::size_t at = 0; at < names.size();) {
            const std::string name(names.c_str() + at);
            at += name.size() + 1;
            const ssize_t length = get(name.c_str(), nullptr, 0);
            if (length < 0) return false;
            std::string value(static_cast<std::size_t>(length), '\0');
            const ssize_t read = get(name.c_str(), value.data(), value.size());
            if (read < 0) return false;
            value.resize(static_cast<std::size_t>(read));
            out[name] = std::move(value);
        }
        return true;
    }
    return false;
}

// The extended attributes of the file that `from` holds (an O_PATH descriptor, stat its
// fstat), which stood at `name`: read through /proc, which leads to that file whatever has
// become of its name since. Where /proc is not mounted (a chroot, a bare container), through
// the name, which must lead to that file before and after the reading.
bool heldAttributes(int from, const struct stat& held, const std::string& name, Attributes& out) {
    const bool proc = ::access("/proc/self/fd", F_OK) == 0;
    const std::string path = proc ? "/proc/self/fd/" + std::to_string(from) : name;
    const char* file = path.c_str();
    const auto leadsToHeld = [&] {
        struct stat named {};
        return proc || (::lstat(file, &named) == 0 && sameFile(named, held));
    };
    // The /proc entry is a link to the file; the name is the file itself.
    const auto list = proc ? ::listxattr : ::llistxattr;
    const auto get = proc ? ::getxattr : ::lgetxattr;
    return leadsToHeld() &&
           attributesOf([&](char* b, std::size_t n) { return list(file, b, n); },
                        [&](const char* attribute, void* b, std::size_t n) { return get(file, attribute, b, n); }, out) &&
           leadsToHeld();
}

// Gives the descriptor's file the group, extended attributes (ACL included) and mode of the
// file that `from` holds (an O_PATH descriptor, stat its fstat), which stood at `target`.
// False when any of it cannot be carried over.
bool carryAttributes(int fd, int from, const struct stat& old, const std::string& target) {
    struct stat mine {};
    if (::fstat(fd, &mine) != 0) return false;
    if (mine.st_gid != old.st_gid && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) return false;
    Attributes wanted, present;
    if (!heldAttributes(from, old, target, wanted) ||
        !attributesOf([&](char* b, std::size_t n) { return ::flistxattr(fd, b, n); },
                      [&](const char* name, void* b, std::size_t n) { return ::fgetxattr(fd, name, b, n); }, present))
        return false;
    // What the new file got from its folder (a default ACL) and the old one has not.
    for (const auto& [name, value] : present)
        if (!wanted.contains(name) && ::fremovexattr(fd, name.c_str()) != 0) return false;
    for (const auto& [name, value] : wanted) {
        const auto same = present.find(name);
        if (same != present.end() && same->second == value) continue;
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
    }
    // After the ACL, which sets the group bits from its mask; the same mode sets them back.
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// SIGPIPE held back on this thread while it lives: a FIFO's reader that goes away makes a
// write fail with EPIPE instead of ending the program. A SIGPIPE raised meanwhile is taken.
class SigpipeHeld {
public:
    SigpipeHeld() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        m_wasPending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &m_pipe, &m_before);
    }
    ~SigpipeHeld() {
        sigset_t pending;
        if (!m_wasPending && ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
            const timespec now{0, 0};
            ::sigtimedwait(&m_pipe, nullptr, &now);
        }
        ::pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

private:
    sigset_t m_pipe{}, m_before{};
    bool m_wasPending = false;
};

// The target of the link at path; false when it is no link or cannot be read.
bool readLink(const std::string& path, std::string& to) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof buffer) return false;
    to.assign(buffer, static_cast<std::size_t>(n));
    return true;
}

// 0 when a file may be created at path (its folder may be written), else the errno.
int creationRefusal(const std::string& path) {
    return ::faccessat(AT_FDCWD, sestral::PathFolder(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

// Why a plain open for writing (O_CREAT) of the output would be refused, as far as can be told
// before the run: its errno, or 0 when it would not be or only the open itself can tell. A
// name that is not there needs its folder writable; a link that leads to no file, the folder
// of the file it names, which the open creates.
int plainOpenRefusal(const std::string& target, bool absent) {
    if (absent) return creationRefusal(target);
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0) return 0;
    if (errno != ENOENT) return errno;
    std::string missing = target;
    for (int hop = 0; hop < kLinkHops; ++hop) {
        std::string to;
        if (!readLink(missing, to)) return 0;
        missing = to.starts_with('/') ? to : sestral::PathFolder(missing) + to;
        struct stat st {};
        if (::lstat(missing.c_str(), &st) != 0) return creationRefusal(missing);
        if (!S_ISLNK(st.st_mode)) return 0;
    }
    return 0;
}

// Gives the descriptor's file the mode, and where the user may give it the group, of a file
// that stood at the output's name and is gone from it.
bool carryMode(int fd, gid_t group, mode_t mode) {
    // A group that is not the user's to give leaves the new file in the user's own.
    if (::fchown(fd, static_cast<uid_t>(-1), group) != 0 && errno != EPERM) return false;
    return ::fchmod(fd, mode & 07777) == 0;
}

// Room for `length` bytes in the regular file before a byte of what it holds changes, so
// that a disk without that room leaves the old content whole: 0, or the errno of a refusal
// for want of room. Where room cannot be reserved (a file system without it) the copy goes
// on without.
int reserveRoom(int fd, off_t length) {
    if (length == 0) return 0;
    int result;
    do result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length);
    while (result != 0 && errno == EINTR);
    if (result == 0) return 0;
    return errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? errno : 0;
}

}  // namespace

int OutputFileSystem::createBeside(const std::string& path, unsigned mode) const { return createOwn(path, mode); }

int OutputFileSystem::renameOver(const std::string& from, const std::string& to) const {
    return ::rename(from.c_str(), to.c_str());
}

const OutputFileSystem& OutputFileSystem::system() {
    static const OutputFileSystem real;
    return real;
}

std::unique_ptr<OutputFile> OutputFile::create(const std::string& target, const std::string& ownFolder,
                                               int& errorNumber, const OutputFileSystem& fileSystem) {
    errorNumber = 0;
    const std::string folder = sestral::PathFolder(target);
    const std::string name = sestral::PathFileName(target);
    if (folder.empty() || name.empty()) {
        errorNumber = name.empty() ? EISDIR : EINVAL;
        return nullptr;
    }
    const std::string own = ownFolder.empty() || ownFolder.back() == '/' ? ownFolder : ownFolder + "/";
    removeStaleTemporaries(folder, name);
    removeStaleTemporaries(own, name);

    struct stat st {};
    const bool found = ::lstat(target.c_str(), &st) == 0;
    const bool absent = !found && errno == ENOENT;
    Standing start;
    struct stat led {};
    if (found)
        start = {true, st.st_dev, st.st_ino, st.st_uid, st.st_gid, st.st_mode, {},
                 !S_ISLNK(st.st_mode) || ::stat(target.c_str(), &led) == 0};
    if (found && S_ISLNK(st.st_mode)) readLink(target, start.link);
    const bool renamed = absent || (S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid());
    // An output that will be written by a plain open when the run ends: whether that may be
    // done is known now, so that a run does not make an output nobody can take.
    const auto refused = [&] {
        errorNumber = plainOpenRefusal(target, absent);
        return errorNumber != 0;
    };
    if (!renamed && refused()) return nullptr;
    if (renamed) {
        // A new output gets a plain create's mode (the umask, a default ACL); an old one's
        // mode is carried over when it is replaced, and nobody else reads the run meanwhile.
        Temporary t = makeTemporary([&](const std::string& p, unsigned m) { return fileSystem.createBeside(p, m); },
                                    folder, name, absent ? 0666 : 0600);
        if (t.fd >= 0)
            return std::unique_ptr<OutputFile>(new OutputFile(t.fd, t.path, target, true, start, fileSystem));
        if (refused()) return nullptr;
    }
    if (own.empty() || !sestral::paths::makeFolders(own.substr(0, own.size() - 1), 0700)) {
        errorNumber = own.empty() ? ENOENT : errno;
        return nullptr;
    }
    Temporary t = makeTemporary(createOwn, own, name, 0600);
    if (t.fd < 0) {
        errorNumber = t.error;
        return nullptr;
    }
    return std::unique_ptr<OutputFile>(new OutputFile(t.fd, t.path, target, false, start, fileSystem));
}

OutputFile::~OutputFile() {
    if (!m_committed) dropTemporaryName();
    if (m_fd >= 0) ::close(m_fd);
}

void OutputFile::write(std::string_view bytes) {
    if (!m_writing) return;
    m_buffer.append(bytes);
    if (m_buffer.size() >= kFlushAt) flush();
}

void OutputFile::flush() {
    if (m_fd < 0 || m_buffer.empty()) return;
    if (!writeAll(m_fd, m_buffer)) m_failed = true;
    m_buffer.clear();
}

void OutputFile::close() {
    flush();
    m_writing = false;
}

void OutputFile::discard() {
    m_buffer.clear();
    m_writing = false;
    dropTemporaryName();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool OutputFile::read(std::string& bytes) {
    flush();
    bytes.clear();
    return m_fd >= 0 && readFrom(m_fd, bytes);
}

bool OutputFile::rewrite(std::string_view bytes) {
    m_buffer.clear();
    if (m_fd < 0 || m_committed || ::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0 ||
        !writeAll(m_fd, bytes)) {
        m_failed = true;
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string& why) {
    why.clear();
    if (m_committed) return true;
    close();
    if (m_fd < 0) {
        why = std::strerror(EBADF);
        return false;
    }
    if (m_beside && renameOver()) {
        m_committed = true;
        m_path.clear();
        return true;
    }
    const bool copied = copyInto(why);
    dropTemporaryName();
    m_committed = copied;
    return copied;
}

bool OutputFile::Standing::is(const struct stat& st) const {
    return present && st.st_dev == device && st.st_ino == inode && st.st_uid == owner &&
           (st.st_mode & S_IFMT) == (mode & S_IFMT);
}

bool OutputFile::renameOver() {
    // What stands at the name now, held so that the attributes read are that file's.
    const int now = ::open(m_target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    const bool found = now >= 0 && ::fstat(now, &st) == 0;
    bool ready;
    if (found && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid())
        ready = carryAttributes(m_fd, now, st, m_target);
    else if (found && m_start.is(st))
        ready = false;  // no longer a file to replace whole (a second link, another owner)
    else  // a new output keeps the plain create's mode its temporary file was made with
        ready = !m_start.present || carryMode(m_fd, m_start.group, m_start.mode);
    if (now >= 0) ::close(now);
    if (!ready || ::fsync(m_fd) != 0 || m_fileSystem.renameOver(m_path, m_target) != 0) return false;
    sestral::syncFolderOf(m_target);
    ::flock(m_fd, LOCK_UN);  // the lock marks a temporary file, which this is no longer
    return true;
}

int OutputFile::openAsStarted(std::string& why) const {
    // O_NONBLOCK: a FIFO without a reader refuses at once (ENXIO) rather than wait for one.
    constexpr int kWriting = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const char* name = m_target.c_str();
    // A link is known by its text too: its inode number may have gone to a new link.
    const auto linkStays = [&] {
        struct stat st {};
        std::string text;
        return ::lstat(name, &st) == 0 && m_start.is(st) && readLink(m_target, text) && text == m_start.link;
    };
    int fd = -1;
    bool changed = false;
    if (!m_start.present) {
        fd = ::open(name, kWriting | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        changed = fd < 0 && errno == EEXIST;
    } else if (S_ISLNK(m_start.mode)) {
        // The kernel follows the link by its own rules; the link is the same one on both
        // sides of the open, so the open went where it led.
        changed = !linkStays();
        if (!changed) fd = ::open(name, kWriting | O_CREAT, 0666);
        if (fd >= 0 && !linkStays()) changed = true;
    } else {
        fd = ::open(name, kWriting | O_NOFOLLOW);
        struct stat st {};
        changed = fd >= 0 ? ::fstat(fd, &st) != 0 || !m_start.is(st) : errno == ELOOP || errno == ENOENT;
    }
    if (changed) {
        if (fd >= 0) ::close(fd);
        why = m_start.present ? "what stood at its name was replaced or removed during the run"
                              : "something was put at its name during the run";
        return -1;
    }
    if (fd < 0) {
        const int error = errno;
        struct stat st {};
        if (error == ENXIO && ::stat(name, &st) == 0 && S_ISFIFO(st.st_mode))
            why = "it is a FIFO that no program reads";
        else
            why = std::strerror(error);
    }
    return fd;
}

bool OutputFile::copyInto(std::string& why) {
    const int out = openAsStarted(why);
    if (out < 0) return false;
    int error = 0;
    bool begun = false;
    const int flags = ::fcntl(out, F_GETFL);
    if (flags < 0 || ::fcntl(out, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
    struct stat mine {}, st {};
    const bool regular = ::fstat(out, &st) == 0 && S_ISREG(st.st_mode);
    if (error == 0 && ::fstat(m_fd, &mine) != 0) error = errno;
    // A regular file is written over in place, not cut first: with its room reserved the old
    // content stays whole unless the new one can be written whole.
    if (error == 0 && regular) error = reserveRoom(out, mine.st_size);
    if (error == 0) {
        begun = true;
        const SigpipeHeld held;
        char chunk[kCopyChunk];
        for (off_t at = 0; error == 0;) {
            const ssize_t n = ::pread(m_fd, chunk, sizeof chunk, at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error = errno;
            if (n <= 0) break;
            if (!writeAll(out, std::string_view(chunk, static_cast<std::size_t>(n)))) error = errno;
            at += n;
        }
    }
    if (error == 0 && regular && (::ftruncate(out, mine.st_size) != 0 || ::fsync(out) != 0)) error = errno;
    if (::close(out) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error != 0) why = std::string(std::strerror(error)) + (begun ? "; it may be left cut short" : "");
    return error == 0;
}

void OutputFile::dropTemporaryName() {
    if (m_path.empty()) return;
    ::unlink(m_path.c_str());
    m_path.clear();
}

bool readRegularFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && readFrom(fd, bytes);
    ::close(fd);
    return ok;
}

}  // namespace orvasta
