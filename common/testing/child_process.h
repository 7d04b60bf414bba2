// Child processes in tests: a body run in a forked child that exits with its result, programs
// run with an argument vector (never a shell) and their output captured, and programs left
// running in the background (servers) until the test is done with them. Processes take turns
// through pipes, never by sleeping.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace sestral::test {

// A pipe whose ends are closed on exec. One byte through it passes a turn.
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe();
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int readEnd() const { return fd[0]; }
    int writeEnd() const { return fd[1]; }
    // The parent's copy of the write end goes, so that reading ends when the child's does.
    void closeWriteEnd();

    void send() const;
    bool receive() const;
    // Up to the next line break (not included) or the end.
    std::string readLine() const;
    // Everything until every write end is closed.
    std::string readToEnd() const;
};

// Runs body in a child process; an exception in it makes the exit code 99.
pid_t spawn(const std::function<int()>& body);

// The child's exit code, -1 when it did not exit normally.
int exitCode(pid_t pid);

// What a program run to its end printed, and its exit code (127 when it could not be
// started, -1 when it did not exit normally).
struct ProgramResult {
    int exitCode = -1;
    std::string output;
};

// Runs a program (looked up on PATH) with the argument vector, its standard input and error
// inherited, and captures its standard output; with mergeErrors its standard error too.
ProgramResult runProgram(const std::vector<std::string>& argv, bool mergeErrors = false);

// The standard output of a program run with the argument vector; nullopt when it cannot be
// started or fails (does not exit with 0).
std::optional<std::string> programOutput(const std::vector<std::string>& argv);

// A program started in the background with an argument vector, its standard input and
// error on /dev/null and its standard output on `out` (or /dev/null). Stopped (SIGTERM) and
// reaped when the object goes.
class BackgroundProgram {
public:
    BackgroundProgram() = default;
    ~BackgroundProgram() { stop(); }
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    void start(const std::vector<std::string>& argv, int out = -1);
    bool running() const { return m_pid > 0; }
    // Whether the program has ended by itself (it is then reaped); true when none was started.
    bool ended();
    void stop();

private:
    pid_t m_pid = -1;
};

unsigned fileMode(const std::string& path);

// What makes a file the same file to its users: the file itself, its owner, group and mode.
// All 0 when there is no file.
struct FileAttributes {
    std::uint64_t inode = 0;
    unsigned owner = 0;
    unsigned group = 0;
    unsigned mode = 0;
    bool operator==(const FileAttributes&) const = default;
};
FileAttributes fileAttributes(const std::string& path);
void PrintTo(const FileAttributes& attributes, std::ostream* out);  // for test failures

}  // namespace sestral::test
