// One output file of a run (the HTML page or the plain text/RTF file). The run writes its
// content, in full, into a temporary file it owns, and commit() puts it in place once the
// run has finished it. Until then the output is left as it was, so a run that is cancelled
// or fails leaves the previous report whole; the temporary file goes with the object.
//
// How the output is put in place is settled when it is started, from what stands at its name
// then, and commit() writes only into what stood there:
//  - A name that is absent, or a regular file with one link owned by the user, is renamed
//    over (a rename replaces whatever stands at the name by then, and never follows it). The
//    temporary file is made beside the output and synced first; it takes the group, extended
//    attributes and ACL (an extended attribute) and mode of the user's file found at the name,
//    or the mode of the one that stood there if it is gone; a new output has the mode a plain
//    create gives.
//  - Anything else (a link, a device, a FIFO, a socket, several links, another owner), and a
//    renamed output whose rename cannot be done (a folder the user may not write, attributes
//    that cannot be carried over, a rename the file system refuses), gets the content copied
//    into it as a plain open writes it: the kernel follows a link by its own rules, a device or
//    a FIFO gets the bytes and stays what it is, a file keeps its inode, owner and links. That
//    happens only if the name still holds what stood there at the start (a name still absent
//    is created with O_EXCL|O_NOFOLLOW; a file or link must be the same one); anything else
//    at it by then gets nothing, and commit() says so. A regular file gets room for the new
//    content reserved before it is written over in place, so a disk without that room leaves
//    the old content whole; a copy that fails once it has begun says the output may be cut
//    short. A FIFO that no program reads is an error (ENXIO), not a wait.
//
// A plain open is also what decides, at the start, whether an output that will be copied into
// may be written at all: it is refused then only for what that open would refuse.
//
// Temporary files are named ".<output name>.~<random>" (made with O_EXCL|O_NOFOLLOW): beside
// the output when it is to be renamed over, else in the run's own folder. Each holds an flock
// while its object lives; creating one removes, in both places, the user's own regular files
// of that output's temporary names that no process holds (what a killed run left), and those
// of the unlocked form "~<pid>-<n>" of earlier releases once they are a day old. No other
// file of the user's is taken for one.
//
// After commit() the run's own copy stays readable (read()): whatever reads the finished
// output later (the mail) reads it, never the name, which may be a FIFO or stand for a file
// that someone else changes.
//
// Write errors are remembered, never thrown: a report goes on when its disk fills, and the
// writer that closes the file decides what a failed output means.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

struct stat;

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
    // Whether a file stood at the name when the output was started (a link counts by what it
    // led to then): what a run that does not put its output in place leaves there.
    bool hadPrevious() const { return m_start.previous; }
    // The temporary file, "" once it has no name any more.
    const std::string& temporaryPath() const { return m_path; }

private:
    // What stood at the output's name when it was started (its lstat, and a link's text).
    struct Standing {
        bool present = false;
        dev_t device = 0;
        ino_t inode = 0;
        uid_t owner = 0;
        gid_t group = 0;
        mode_t mode = 0;  // type and permissions
        std::string link;
        bool previous = false;  // a file, or a link that led to one
        // Whether st (an lstat or fstat) is of that same file or link: the same inode, owner
        // and type (an inode number freed meanwhile may be given to a new file).
        bool is(const struct stat& st) const;
    };

    OutputFile(int fd, std::string path, std::string target, bool beside, Standing start,
               const OutputFileSystem& fileSystem)
        : m_fd(fd), m_path(std::move(path)), m_target(std::move(target)), m_beside(beside), m_start(std::move(start)),
          m_fileSystem(fileSystem) {}

    bool renameOver();
    bool copyInto(std::string& why);
    // The output opened for writing when its name still holds what stood there at the start;
    // -1 with why set otherwise.
    int openAsStarted(std::string& why) const;
    void dropTemporaryName();

    int m_fd = -1;
    std::string m_path;
    std::string m_target;
    bool m_beside = false;  // the temporary file lies in the output's folder, to be renamed over it
    Standing m_start;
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
