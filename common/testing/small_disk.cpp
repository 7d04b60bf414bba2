/*
 * Runs a test body in a child process that has its own mount namespace, with a tmpfs of the given
 * size mounted on a temporary folder. The child reports lines through a pipe, and the parent reads
 * all of them before it collects the exit code. Exit code 77 means the setup failed: run then
 * returns nothing and puts the first reported line in whyNot. The mount exists only inside the
 * child, so setReadOnly, fill and resize act on it only when called from the body.
 */
#include "testing/small_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace sestral::test {

namespace {

constexpr int kNoNamespace = 77;

// For example, 64 gives "size=64k,mode=0755".
std::string options(std::size_t kilobytes) { return "size=" + std::to_string(kilobytes) + "k,mode=0755"; }

}  // namespace

std::optional<SmallDiskResult> SmallDisk::run(std::size_t kilobytes, const Body& body, std::string& whyNot) {
    TempDir mountPoint;
    Pipe reports;
    const pid_t child = spawn([&]() -> int {
        auto say = [&](const std::string& line) {
            const std::string text = line + "\n";
            (void)::write(reports.writeEnd(), text.data(), text.size());
        };
        // A process without the privilege to unshare ends here with kNoNamespace.
        if (::unshare(CLONE_NEWNS) != 0) {
            say(std::string("no private mount namespace: ") + std::strerror(errno));
            return kNoNamespace;
        }
        // Nothing mounted below here reaches the machine's namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mountPoint.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options(kilobytes).c_str()) != 0) {
            say(std::string("no tmpfs could be mounted: ") + std::strerror(errno));
            return kNoNamespace;
        }
        return body(mountPoint.path(), say);
    });
    // With the parent's write end closed, readToEnd ends once the child's end closes.
    reports.closeWriteEnd();
    const std::string report = reports.readToEnd();
    const int code = exitCode(child);
    if (code == kNoNamespace) {
        whyNot = report.empty() ? std::string("no private mount namespace") : report.substr(0, report.find('\n'));
        return std::nullopt;
    }
    return SmallDiskResult{code, report};
}

bool SmallDisk::setReadOnly(const std::string& mountPoint, bool readOnly) {
    // A remount replaces the mount's flags, so it repeats MS_NOSUID and MS_NODEV.
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    return ::mount(nullptr, mountPoint.c_str(), nullptr, flags, nullptr) == 0;
}

bool SmallDisk::fill(const std::string& mountPoint) {
    const int fd = ::open((mountPoint + "/" + kFiller).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string block(4096, 'f');
    ssize_t written;
    // Writes 4096-byte blocks until a write fails or writes nothing, retrying on EINTR. It returns
    // true only for ENOSPC, and the filler file stays behind and keeps the disk full.
    while ((written = ::write(fd, block.data(), block.size())) > 0 || (written < 0 && errno == EINTR)) {
    }
    const bool full = written < 0 && errno == ENOSPC;
    ::close(fd);
    return full;
}

bool SmallDisk::resize(const std::string& mountPoint, std::size_t kilobytes) {
    // The options string repeats mode=0755 beside the new size.
    return ::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV, options(kilobytes).c_str()) == 0;
}

}  // namespace sestral::test
