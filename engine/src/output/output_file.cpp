#include "output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "file_lock.h"
#include "text_helpers.h"

namespace orvasta {

using sestral::writeAll;

namespace {

constexpr std::size_t kFlushAt = 64 * 1024;
constexpr int kLinkDepth = 40;
constexpr int kNameAttempts = 100;

// The file a name stands for: symbolic links followed (a relative link from its own folder)
// until a name that is no link, or one that does not exist yet.
std::string followLinks(std::string path) {
    for (int depth = 0; depth < kLinkDepth; ++depth) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= to.size()) return path;
        to.resize(static_cast<std::size_t>(n));
        path = to.front() == '/' ? to : sestral::PathFolder(path) + to;
    }
    return path;
}

}  // namespace

std::unique_ptr<OutputFile> OutputFile::create(const std::string& target, int& errorNumber) {
    static std::atomic<unsigned> counter{0};
    errorNumber = 0;
    const std::string destination = followLinks(target);
    // Hidden beside the output, so a web folder never serves a half-written page.
    const std::string stem =
        sestral::PathFolder(destination) + "." + sestral::PathFileName(destination) + ".~" + std::to_string(::getpid());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string temp = stem + "-" + std::to_string(counter++);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            errorNumber = errno;
            return nullptr;
        }
        struct stat old {};
        if (::stat(destination.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
        return std::unique_ptr<OutputFile>(new OutputFile(fd, temp, target, destination));
    }
    errorNumber = EEXIST;
    return nullptr;
}

OutputFile::~OutputFile() {
    close();
    if (!m_committed) ::unlink(m_path.c_str());
}

void OutputFile::write(std::string_view bytes) {
    if (m_fd < 0) return;
    m_buffer.append(bytes);
    if (m_buffer.size() >= kFlushAt) flush();
}

void OutputFile::flush() {
    if (m_fd < 0 || m_buffer.empty()) return;
    if (!writeAll(m_fd, m_buffer)) m_failed = true;
    m_buffer.clear();
}

void OutputFile::close() {
    if (m_fd < 0) return;
    flush();
    if (::close(m_fd) != 0) m_failed = true;
    m_fd = -1;
}

void OutputFile::discard() {
    m_buffer.clear();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool OutputFile::commit(int& errorNumber) {
    errorNumber = 0;
    if (m_committed) return true;
    close();
    if (::rename(m_path.c_str(), m_destination.c_str()) != 0) {
        errorNumber = errno;
        ::unlink(m_path.c_str());
        return false;
    }
    m_committed = true;
    m_path = m_destination;
    return true;
}

}  // namespace orvasta
