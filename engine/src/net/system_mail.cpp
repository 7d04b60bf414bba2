/*
 * Runs the mail program as a child process, feeds it the message and collects what it prints.
 * sendThroughSystemMail sets up a socket pair for the program's input and a pipe for its output
 * and errors, then spawns it. It then loops on poll: it writes what the program takes, reads what
 * it says, and checks for exit, the host's events, cancel and the time limit. Descriptor and
 * SpawnActions release what they own on every return path.
 */
#include "net/system_mail.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace orvasta::net {

namespace {

// How much of what the program says is kept for the diagnostics.
constexpr std::size_t kKeptOutput = 2000;
// Longest real wait between two looks at the clock, the host's events and cancel.
constexpr int kPollMs = 50;

// Owns one file descriptor and closes it on destruction or reset. -1 means none.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    bool open() const { return m_fd >= 0; }
    void reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

TransferResult failed(std::string text) {
    TransferResult result;
    result.end = TransferEnd::Failed;
    result.text = std::move(text);
    return result;
}

}  // namespace

TransferResult sendThroughSystemMail(const std::string& program, std::string_view message, const TransferWatch& watch) {
    // The path goes straight to posix_spawn, which does not search PATH, so only a full path is
    // accepted.
    if (program.empty() || program.front() != '/')
        return failed("The mail program must be named by its full path (\"" + program + "\")");

    // The message goes through a socket, so that a program that stops reading gives an error
    // rather than SIGPIPE.
    int input[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
        return failed(std::string("No channel to the mail program: ") + std::strerror(errno));
    Descriptor toProgram(input[0]), programInput(input[1]);
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return failed(std::string("No channel from the mail program: ") + std::strerror(errno));
    Descriptor fromProgram(output[0]), programOutput(output[1]);

    SpawnActions actions;
    // The child gets the input socket as standard input and the pipe's write end as both standard
    // output and standard error. The originals are close-on-exec, so only these copies stay open
    // in the child.
    posix_spawn_file_actions_adddup2(actions.get(), programInput.get(), 0);
    posix_spawn_file_actions_adddup2(actions.get(), programOutput.get(), 1);
    posix_spawn_file_actions_adddup2(actions.get(), programOutput.get(), 2);
    std::string arg0 = program, arg1 = "-t", arg2 = "-i";
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv, environ);
    if (spawned != 0) return failed("The mail program " + program + " could not be started: " + std::strerror(spawned));
    // The parent must close its copies of the child's ends. Otherwise the pipe would never report
    // end of file, because the parent itself would still hold a writer.
    programInput.reset();
    programOutput.reset();
    ::fcntl(toProgram.get(), F_SETFL, ::fcntl(toProgram.get(), F_GETFL) | O_NONBLOCK);
    ::fcntl(fromProgram.get(), F_SETFL, ::fcntl(fromProgram.get(), F_GETFL) | O_NONBLOCK);

    const std::int64_t start = watch.clock ? watch.clock->monotonicMs() : 0;
    std::size_t sent = 0;
    std::string said;
    int status = 0;
    bool exited = false;
    TransferEnd stopped = TransferEnd::Done;
    // Drains the pipe until a read would block, keeping only the first kKeptOutput bytes. End of
    // file or a real error closes the descriptor, which takes it out of the poll set.
    auto readOutput = [&] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fromProgram.get(), buffer, sizeof buffer);
            if (n > 0) {
                if (said.size() < kKeptOutput)
                    said.append(buffer, std::min(static_cast<std::size_t>(n), kKeptOutput - said.size()));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || errno != EAGAIN) fromProgram.reset();
            return;
        }
    };

    while (!exited) {
        // Closing the socket once every byte is sent gives the program end of file. An empty
        // message is closed on the first pass.
        if (toProgram.open() && sent == message.size()) toProgram.reset();  // the end of the message
        std::vector<pollfd> fds;
        if (toProgram.open()) fds.push_back({toProgram.get(), POLLOUT, 0});
        if (fromProgram.open()) fds.push_back({fromProgram.get(), POLLIN, 0});
        ::poll(fds.data(), fds.size(), kPollMs);
        for (const pollfd& p : fds) {
            // An error or hang-up also leads to a send. That send fails and closes the socket, so
            // poll does not report the same condition on every later pass.
            if (p.fd == toProgram.get() && (p.revents & (POLLOUT | POLLERR | POLLHUP))) {
                const ssize_t n = ::send(toProgram.get(), message.data() + sent, message.size() - sent,
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0)
                    sent += static_cast<std::size_t>(n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    toProgram.reset();  // the program stopped reading
            } else if (p.fd == fromProgram.get() && p.revents) {
                readOutput();
            }
        }
        exited = ::waitpid(pid, &status, WNOHANG) == pid;
        if (exited) break;
        if (watch.yield) watch.yield();
        if (watch.cancelled && watch.cancelled())
            stopped = TransferEnd::Cancelled;
        else if (watch.clock && watch.limitMs > 0 && watch.clock->monotonicMs() - start >= watch.limitMs)
            stopped = TransferEnd::TimedOut;
        if (stopped != TransferEnd::Done) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            TransferResult result;
            result.end = stopped;
            result.text = stopped == TransferEnd::Cancelled ? "Sending the mail was cancelled"
                                                            : "The mail program took longer than its limit";
            return result;
        }
    }
    if (fromProgram.open()) readOutput();  // what it said last; nothing waits for descendants

    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    // Trailing line ends are trimmed first, so the program's words end the message cleanly, as in
    // ": unknown user".
    const std::string answer = said.empty() ? std::string() : ": " + said;
    // The checks run in this order: stopped by a signal, non-zero exit, message not fully taken.
    // So a program that exits 0 without reading everything still fails.
    if (!WIFEXITED(status)) return failed("The mail program " + program + " was stopped by a signal" + answer);
    if (WEXITSTATUS(status) != 0)
        return failed("The mail program " + program + " ended with code " + std::to_string(WEXITSTATUS(status)) + answer);
    if (sent < message.size()) return failed("The mail program " + program + " did not take the whole message" + answer);
    TransferResult done;
    done.end = TransferEnd::Done;
    return done;
}

}  // namespace orvasta::net
