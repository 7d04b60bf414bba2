// One output file of a run (the HTML page or the plain text/RTF file). The run writes its
// content, in full, into a temporary file it owns, and commit() puts it in place once the
// run has finished it. Until then the output is left as it was, so a run that is cancelled
// or fails leaves the previous report whole; the temporary file goes with the object.
//
// How commit() puts it in place:
//  - By renaming the temporary file over the name, when the name is absent, or a regular
//    file with one link, owned by the user, whose group, extended attributes and ACL (an
//    extended attribute) the new file takes on, and the temporary file could be made beside
//    it. The temporary file is synced first and gets the old file's mode (a new one has the
//    mode a plain create gives).
//  - In every other case (a link, a device, a FIFO, a socket, several links, another owner,
//    attributes that cannot be carried over, a folder the user may not write, a rename the
//    file system refuses) by copying it into the output opened by its name as a plain open
//    does (O_WRONLY|O_CREAT|O_TRUNC): the kernel follows a link by its own rules, a device or
//    a FIFO gets the bytes and stays what it is, a file keeps its inode, owner and links. A
//    FIFO that no program reads is an error (ENXIO), not a wait.
//
// Temporary files are named ".<output name>.~<random>" (made with O_EXCL|O_NOFOLLOW): beside
// the output when the output is absent or a regular file and its folder may be written, else
// in the run's own folder. Each holds an flock while its object lives; creating one removes
// the user's own files of that output's pattern, in both places, that no process holds (what
// a killed run left).
//
// After commit() the run's own copy stays readable (read()): whatever reads the finished
// output later (the mail) reads it, never the name, which may be a FIFO or stand for a file
// that someone else changes.
//
// Write errors are remembered, never thrown: a report goes on when its disk fills, and the
// writer that closes the file decides what a failed output means.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace orvasta {

// The two calls of putting an output in place whose refusals a test cannot arrange without
// privileges: creating the temporary file beside the output (a folder the user may not
// write) and renaming it over the output (a bind mount of a single file, another file
// system). The run's own folder is not reached through it.
class OutputFileSystem {
public:
    virtual ~OutputFileSystem() = default;
    // open(path, O_RDWR|O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, mode): the descriptor, or -1 with
    // errno set.
    virtual int createBeside(const std::string& path, unsigned mode) const;
    // rename(from, to): 0, or -1 with errno set.
    virtual int renameOver(const std::string& from, const std::string& to) const;

    // The file system itself.
    static const OutputFileSystem& system();
};

class OutputFile {
public:
    // Starts new content for the output named target (a full path). ownFolder is the run's
    // own folder for temporary files, made (0700) when it is needed. Null when the output
    // cannot be written at all (it must be written by a plain open and may not be, or no
    // temporary file can be made); errorNumber then holds the errno.
    static std::unique_ptr<OutputFile> create(const std::string& target, const std::string& ownFolder,
                                              int& errorNumber,
                                              const OutputFileSystem& fileSystem = OutputFileSystem::system());

    // Removes the temporary file unless it became the output.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Nothing once writing is closed.
    void write(std::string_view bytes);
    // Writes what the buffer holds; errors remembered.
    void flush();
    // Ends the writing: flushes; further writes do nothing. The object stays, as the sign that
    // the output was written in this run, and its content can still be read and rewritten.
    void close();
    // Ends the writing without what the buffer still holds, and lets go of the content: for an
    // output that is about to be replaced.
    void discard();

    // The run's own copy, whole (what the buffer holds included). False when it cannot be
    // read (discarded).
    bool read(std::string& bytes);
    // Replaces the content by bytes: for the passes over a finished output, before commit().
    // A failure marks the output failed.
    bool rewrite(std::string_view bytes);

    // Puts the content in place (see above). True when it is in place, also when it was
    // already; false when not, with why saying so for the user (the errno's text, or that no
    // program reads a FIFO). The temporary file's name is gone after either; the content
    // stays readable.
    bool commit(std::string& why);

    bool isOpen() const { return m_writing; }
    bool failed() const { return m_failed; }
    bool committed() const { return m_committed; }
    // The output's name as the run gave it.
    const std::string& target() const { return m_target; }
    // The temporary file, "" once it has no name any more.
    const std::string& temporaryPath() const { return m_path; }

private:
    OutputFile(int fd, std::string path, std::string target, bool beside, bool plainCreateMode,
               const OutputFileSystem& fileSystem)
        : m_fd(fd), m_path(std::move(path)), m_target(std::move(target)), m_beside(beside),
          m_plainCreateMode(plainCreateMode), m_fileSystem(fileSystem) {}

    bool renameOver();
    bool copyInto(std::string& why);
    void dropTemporaryName();

    int m_fd = -1;
    std::string m_path;
    std::string m_target;
    bool m_beside = false;           // the temporary file lies in the output's folder
    bool m_plainCreateMode = false;  // and was made with the mode of a plain create
    const OutputFileSystem& m_fileSystem;
    std::string m_buffer;
    bool m_writing = true;
    bool m_failed = false;
    bool m_committed = false;
};

// The whole content of the file at path when it is a regular file; false for anything else
// (missing, unreadable, a FIFO or a device, which are opened without waiting and not read).
bool readRegularFile(const std::string& path, std::string& bytes);

}  // namespace orvasta
