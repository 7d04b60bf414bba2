// One output file of a run (the HTML page or the plain text/RTF file): written through a
// buffer, closed however the run ends.
//
// Write errors are remembered, never thrown: a report goes on when its disk fills, and the
// writer that closes the file decides what a failed output means.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace orvasta {

class OutputFile {
public:
    // Creates the file, or empties an existing one. Null when it cannot be opened; errorNumber
    // then holds the errno.
    static std::unique_ptr<OutputFile> create(const std::string& path, int& errorNumber);

    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Nothing once the file is closed.
    void write(std::string_view bytes);
    // Writes what the buffer holds; errors ignored.
    void flush();
    // Flushes and closes; further writes do nothing. The object stays, as the sign that the
    // output was written in this run.
    void close();
    // Closes without writing what the buffer still holds: for an output that is about to be
    // replaced, so nothing stale reaches the file afterwards.
    void discard();

    bool isOpen() const { return m_fd >= 0; }
    bool failed() const { return m_failed; }
    const std::string& path() const { return m_path; }

private:
    OutputFile(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}

    int m_fd = -1;
    std::string m_path;
    std::string m_buffer;
    bool m_failed = false;
};

}  // namespace orvasta
