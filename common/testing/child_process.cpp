/*
 * Implements the test process helpers with fork, exec, waitpid and pipes. Pipes are opened
 * close-on-exec, so started programs do not inherit them. The forked child in spawn, runProgram
 * and BackgroundProgram::start leaves through _exit or exec and never returns into the test.
 * runProgram reads the output to the end before reaping, and BackgroundProgram keeps one pid, set
 * to -1 once reaped.
 */
#include "child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace sestral::test {

namespace {

// Replaces the child with the program; never returns.
[[noreturn]] void execute(const std::vector<std::string>& argv) {
    // execvp takes a null-terminated array of non-const pointers; the strings outlive the call
    // because exec replaces the process or _exit follows.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

}  // namespace

Pipe::Pipe() { EXPECT_EQ(::pipe2(fd, O_CLOEXEC), 0); }

Pipe::~Pipe() {
    if (fd[0] >= 0) ::close(fd[0]);
    // closeWriteEnd marks the end -1, so an end already closed is not closed again.
    closeWriteEnd();
}

void Pipe::closeWriteEnd() {
    if (fd[1] >= 0) ::close(fd[1]);
    fd[1] = -1;
}

void Pipe::send() const { EXPECT_EQ(::write(fd[1], "x", 1), 1); }

bool Pipe::receive() const {
    char c;
    // False when no byte arrives: end of file or an error.
    return ::read(fd[0], &c, 1) == 1;
}

std::string Pipe::readLine() const {
    std::string line;
    char c;
    while (::read(fd[0], &c, 1) == 1 && c != '\n') line += c;
    return line;
}

std::string Pipe::readToEnd() const {
    std::string out;
    char buffer[4096];
    // Stops when read returns 0 (every write end closed); an interrupted read is retried, and any
    // other error ends with what was read so far.
    for (ssize_t n; (n = ::read(fd[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

pid_t spawn(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        // Stays the exit code when body throws.
        int rc = 99;
        try {
            rc = body();
        } catch (...) {
        }
        ::_exit(rc);
    }
    return pid;
}

int exitCode(pid_t pid) {
    int status = 0;
    // Blocks until the child ends; a failed wait and a death by signal both give -1.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

ProgramResult runProgram(const std::vector<std::string>& argv, bool mergeErrors) {
    ProgramResult result;
    Pipe out;
    const pid_t pid = ::fork();
    if (pid < 0) return result;
    if (pid == 0) {
        ::dup2(out.writeEnd(), 1);
        if (mergeErrors) ::dup2(out.writeEnd(), 2);
        execute(argv);
    }
    // While the parent holds a write end, readToEnd would never see end of file.
    out.closeWriteEnd();
    result.output = out.readToEnd();
    result.exitCode = exitCode(pid);
    return result;
}

std::optional<std::string> programOutput(const std::vector<std::string>& argv) {
    ProgramResult result = runProgram(argv);
    if (result.exitCode != 0) return std::nullopt;
    return std::move(result.output);
}

void BackgroundProgram::start(const std::vector<std::string>& argv, int out) {
    stop();
    m_pid = ::fork();
    if (m_pid == 0) {
        // Standard input and error go to /dev/null, and standard output too when no out is given.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(out >= 0 ? out : null, 1);
        ::dup2(null, 2);
        execute(argv);
    }
}

bool BackgroundProgram::ended() {
    int status = 0;
    // WNOHANG returns at once; the pid is cleared only when the child was actually reaped.
    if (m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return true;
    }
    return m_pid <= 0;
}

void BackgroundProgram::stop() {
    // Nothing to stop when no program runs; otherwise SIGTERM and a blocking wait reap the child
    // before the pid is forgotten.
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

unsigned fileMode(const std::string& path) {
    struct stat st {};
    // Only the permission and special bits are kept; 0 when stat fails.
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

FileAttributes fileAttributes(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {st.st_ino, st.st_uid, st.st_gid, static_cast<unsigned>(st.st_mode & 07777)};
}

void PrintTo(const FileAttributes& a, std::ostream* out) {
    *out << "inode " << a.inode << ", owner " << a.owner << ", group " << a.group << ", mode " << std::oct << a.mode
         << std::dec;
}

}  // namespace sestral::test
