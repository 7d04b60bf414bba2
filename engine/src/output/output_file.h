// One output file of a run (the HTML page or the plain text/RTF file): written through a
// buffer into a temporary file beside the output, and put in place by commit() once the run
// has finished it. Until then the file the output names is left as it was, so a run that is
// cancelled or fails leaves the previous report whole; the temporary file goes with the
// object.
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
    // Starts new content for the output file target. The temporary file lies in the folder
    // of the file target stands for (a link's target, followed to the end), is created as a
    // plain create would create the file (0666 less the umask) and takes the permissions of
    // the file it will replace. Null when it cannot be created; errorNumber then holds the
    // errno.
    static std::unique_ptr<OutputFile> create(const std::string& target, int& errorNumber);

    // Closes; removes the temporary file unless it was put in place.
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

    // Closes the file and renames it over the file the output name stands for (a link
    // stays a link: its target is replaced). True when the content is in place, also when it
    // was already; false (errorNumber set) when the rename fails, and the temporary file is
    // then removed.
    bool commit(int& errorNumber);

    bool isOpen() const { return m_fd >= 0; }
    bool failed() const { return m_failed; }
    bool committed() const { return m_committed; }
    // Where the content is now: the temporary file until commit(), the output after it. The
    // passes over a finished file read and rewrite it here.
    const std::string& path() const { return m_path; }
    // The output's name as the run gave it.
    const std::string& target() const { return m_target; }

private:
    OutputFile(int fd, std::string path, std::string target, std::string destination)
        : m_fd(fd), m_path(std::move(path)), m_target(std::move(target)), m_destination(std::move(destination)) {}

    int m_fd = -1;
    std::string m_path;
    std::string m_target;
    std::string m_destination;  // the target with its links followed: what the rename replaces
    std::string m_buffer;
    bool m_failed = false;
    bool m_committed = false;
};

}  // namespace orvasta
