#include "output/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "file_lock.h"

namespace orvasta {

using sestral::writeAll;

namespace {

constexpr std::size_t kFlushAt = 64 * 1024;

}  // namespace

std::unique_ptr<OutputFile> OutputFile::create(const std::string& path, int& errorNumber) {
    errorNumber = 0;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        errorNumber = errno;
        return nullptr;
    }
    return std::unique_ptr<OutputFile>(new OutputFile(fd, path));
}

OutputFile::~OutputFile() { close(); }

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

}  // namespace orvasta
