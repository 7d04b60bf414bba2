#include "loopback_dns.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "testing/temp_dir.h"

extern char** environ;

namespace sestral::designer::test {

namespace {

constexpr const char* kDnsmasq = "/usr/sbin/dnsmasq";

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A UDP port of 127.0.0.1 that the system just handed out.
int unusedPort() {
    // Binding port 0 lets the system choose. The socket is closed before dnsmasq binds, so the
    // port can be taken in between, which start detects. The result is 0 if binding or reading the
    // address fails.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Asks the server for the PTR record of 127.0.0.1 and waits up to a second for any answer.
bool answers(int port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // With a one-second receive timeout, recv returns -1 instead of blocking when no answer comes;
    // any reply counts, whatever its content.
    const timeval limit{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    static const unsigned char query[] = {0x51, 0x17, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0,
                                          1, '1', 1, '0', 1, '0', 3, '1', '2', '7', 7, 'i', 'n', '-', 'a', 'd', 'd',
                                          'r', 4, 'a', 'r', 'p', 'a', 0, 0, 12, 0, 1};
    const sockaddr_in address = loopback(port);
    unsigned char reply[512];
    const bool ok = ::sendto(fd, query, sizeof query, 0, reinterpret_cast<const sockaddr*>(&address),
                             sizeof address) == static_cast<ssize_t>(sizeof query) &&
                    ::recv(fd, reply, sizeof reply, 0) > 0;
    ::close(fd);
    return ok;
}

}  // namespace

LoopbackDns::LoopbackDns(const std::string& folder, const std::string& hosts) {
    // Without an executable dnsmasq, no file is written and no server is started.
    if (::access(kDnsmasq, X_OK) != 0) return;
    sestral::test::writeFile(folder + "/dns-hosts", hosts);
    m_log = folder + "/dns.log";
    for (int attempt = 0; attempt < 3 && !running(); ++attempt) start(folder);
}

LoopbackDns::~LoopbackDns() { stop(); }

std::string LoopbackDns::server() const { return "127.0.0.1:" + std::to_string(m_port); }

std::string LoopbackDns::log() const {
    return sestral::test::fileExists(m_log) ? sestral::test::readFile(m_log) : std::string();
}

bool LoopbackDns::start(const std::string& folder) {
    m_port = unusedPort();
    // --keep-in-foreground makes the spawned process dnsmasq itself, so kill and waitpid in stop
    // reach it. The other options keep the system's configuration, hosts file and upstream servers
    // out. --local answers unknown reverse lookups locally rather than forwarding them.
    std::vector<std::string> args = {kDnsmasq,
                                     "--keep-in-foreground",
                                     "--conf-file=/dev/null",
                                     "--pid-file=" + folder + "/dns.pid",
                                     "--no-resolv",
                                     "--no-hosts",
                                     "--addn-hosts=" + folder + "/dns-hosts",
                                     "--listen-address=127.0.0.1",
                                     "--bind-interfaces",
                                     "--port=" + std::to_string(m_port),
                                     "--local=/in-addr.arpa/",
                                     "--log-queries",
                                     "--log-facility=" + m_log};
    // Run as root, dnsmasq would drop to a user that cannot read the private test folder.
    if (::geteuid() == 0) args.insert(args.end(), {"--user=root", "--group=root"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&m_pid, kDnsmasq, nullptr, nullptr, argv.data(), environ) != 0) {
        m_pid = -1;
        return false;
    }
    // Up to twenty probes, each waiting up to a second.
    for (int probe = 0; probe < 20; ++probe) {
        if (answers(m_port)) return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {  // it ended: the port was taken meanwhile
            m_pid = -1;
            return false;
        }
    }
    // No answer in time: the server is stopped so that a further attempt starts clean.
    stop();
    return false;
}

void LoopbackDns::stop() {
    // Returns at once when no server runs, so repeated calls, and the destructor after a failed
    // start, do nothing.
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

}  // namespace sestral::designer::test
