// Test support: the places an output may be named by besides a plain file, and the file system
// refusals that put an output in place another way. A FIFO with a program reading it, a file
// system that refuses the temporary file or the rename with a chosen errno, a body run as
// another user, a body run where a file is bind-mounted over another, and one run where /proc
// is not mounted.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

#include "output/output_file.h"
#include "testing/child_process.h"

namespace orvasta::test {

// Creates and renames as the file system does, unless told to refuse: createError refuses
// the temporary file beside the output, renameError the rename over it (0: no refusal).
// atRename, when given, is what another process does as the rename is asked for.
class RefusingFileSystem : public OutputFileSystem {
public:
    RefusingFileSystem(int createError, int renameError, std::function<void()> atRename = {})
        : m_createError(createError), m_renameError(renameError), m_atRename(std::move(atRename)) {}

    int createBeside(const std::string& path, unsigned mode) const override {
        if (m_createError == 0) return OutputFileSystem::createBeside(path, mode);
        errno = m_createError;
        return -1;
    }
    int renameOver(const std::string& from, const std::string& to) const override {
        if (m_atRename) m_atRename();
        if (m_renameError == 0) return OutputFileSystem::renameOver(from, to);
        errno = m_renameError;
        return -1;
    }

private:
    int m_createError, m_renameError;
    std::function<void()> m_atRename;
};

// A file last changed a day and a minute ago, as a killed run of an earlier release may have
// left it. False when its times cannot be set.
inline bool leftADayAgo(const std::string& path) {
    const time_t then = ::time(nullptr) - 24 * 60 * 60 - 60;
    const timespec times[2] = {{then, 0}, {then, 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// A program reading a FIFO as `cat` does: the FIFO has its reader from construction on, and
// what arrives is gathered on a thread of its own until the writer has come and gone.
class FifoReader {
public:
    explicit FifoReader(const std::string& path) {
        m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd >= 0) m_thread = std::thread([this] { gather(); });
    }
    ~FifoReader() { stop(); }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    bool reading() const { return m_fd >= 0; }

    // What arrived; call once the writer is done (what is still in the FIFO is taken too).
    std::string bytes() {
        stop();
        return m_bytes;
    }

private:
    // Until the writer has closed (a FIFO reports that only after a writer came), or until
    // told to stop, when what the FIFO still holds is taken.
    void gather() {
        char chunk[65536];
        for (;;) {
            pollfd p[2] = {{m_fd, POLLIN, 0}, {m_stop.readEnd(), POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) continue;
            const bool stopping = p[1].revents != 0;
            for (;;) {
                const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
                if (n > 0) {
                    m_bytes.append(chunk, static_cast<std::size_t>(n));
                    continue;
                }
                if (n == 0 && (p[0].revents & POLLHUP)) return;  // the writer is done
                break;
            }
            if (stopping) return;
        }
    }

    void stop() {
        if (m_thread.joinable()) {
            m_stop.send();
            m_thread.join();
        }
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

    int m_fd = -1;
    sestral::test::Pipe m_stop;
    std::thread m_thread;
    std::string m_bytes;
};

// The exit code a body gives when what it needs is not permitted here: the test is skipped.
inline constexpr int kNotPermittedHere = 77;

// The user a test runs a body as: nobody on Debian.
inline constexpr uid_t kOtherUser = 65534;
inline constexpr gid_t kOtherGroup = 65534;

// Runs body in a child process as kOtherUser; its exit code, kNotPermittedHere when this
// process may not take another user (it does not run as root).
inline int exitCodeAsOtherUser(const std::function<int()>& body) {
    return sestral::test::exitCode(sestral::test::spawn([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherGroup) != 0 || ::setuid(kOtherUser) != 0)
            return kNotPermittedHere;
        return body();
    }));
}

// Runs body in a child process that has a mount namespace of its own, in which the file
// `over` is bind-mounted on `at` (as a container's volume is); its exit code,
// kNotPermittedHere when mounts are not permitted. Nothing outside the child sees the mount.
inline int exitCodeWithBindMount(const std::string& over, const std::string& at, const std::function<int()>& body) {
    return sestral::test::exitCode(sestral::test::spawn([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(over.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return kNotPermittedHere;
        return body();
    }));
}

// Runs body in a child process that has a mount namespace of its own without /proc (as in a
// chroot or a bare container); its exit code, kNotPermittedHere when mounts are not permitted.
inline int exitCodeWithoutProc(const std::function<int()>& body) {
    return sestral::test::exitCode(sestral::test::spawn([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::umount2("/proc", MNT_DETACH) != 0 || ::access("/proc/self", F_OK) == 0)
            return kNotPermittedHere;
        return body();
    }));
}

}  // namespace orvasta::test
