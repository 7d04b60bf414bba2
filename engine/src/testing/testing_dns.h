// Test support for name look-ups: a clock whose time runs while it is read, a scripted
// name resolver, the built name-resolution library, and two name servers on loopback run as
// child processes (dnsmasq serving a hosts file, and a responder that never answers).
// Servers start on free ports and are stopped by their process id.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "names/name_resolver.h"
#include "orvasta/host.h"
#include "run/engine_services.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace orvasta::test {

// Puts a resolver in place of the one in use by one engine's services for as long as this
// object lives; the one in place before comes back when it goes. Scopes for one engine end
// in the reverse order of their start. The services must outlive them.
class ScopedNameResolver {
public:
    ScopedNameResolver(EngineServices& services, std::shared_ptr<NameResolver> resolver)
        : m_services(services), m_previous(services.replaceResolver(std::move(resolver))) {}
    ~ScopedNameResolver() { m_services.replaceResolver(std::move(m_previous)); }
    ScopedNameResolver(const ScopedNameResolver&) = delete;
    ScopedNameResolver& operator=(const ScopedNameResolver&) = delete;

private:
    EngineServices& m_services;
    std::shared_ptr<NameResolver> m_previous;
};

// Every reading of the monotonic clock moves it on by stepMs, so a loop that waits for a
// limit on the engine's clock reaches it after a few rounds. Sleeps advance it at once and
// are recorded.
class SteppingClock : public Clock {
public:
    explicit SteppingClock(std::int64_t stepMs, DateTime start = {}) : m_step(stepMs), m_start(start) {}
    DateTime now() const override { return DateTime{m_start.seconds + m_ms / 1000}; }
    std::int64_t monotonicMs() const override { return m_ms += m_step; }
    void sleepMs(std::int64_t ms) override {
        m_sleeps.push_back(ms);
        m_ms += ms;
    }
    // The monotonic reading, without moving it.
    std::int64_t position() const { return m_ms; }
    std::int64_t slept() const {
        std::int64_t total = 0;
        for (std::int64_t s : m_sleeps) total += s;
        return total;
    }

private:
    std::int64_t m_step;
    DateTime m_start;
    mutable std::int64_t m_ms = 0;
    std::vector<std::int64_t> m_sleeps;
};

// Answers from two tables, the library's way: a text that is not a dotted IPv4 address gets
// -1 from hostName; anything not in a table gets "host not found" (11001).
class FakeNameResolver : public NameResolver {
public:
    std::map<std::string, std::string> names;      // address -> host name
    std::map<std::string, std::string> addresses;  // host name -> address
    std::vector<std::string> asked;                // every text looked up, in order

    LookupResult hostName(const std::string& address) override {
        asked.push_back(address);
        in_addr a{};
        if (::inet_pton(AF_INET, address.c_str(), &a) != 1) return {kLookupNotAnAddress, ""};
        return answer(names, address);
    }
    LookupResult hostAddress(const std::string& name) override {
        asked.push_back(name);
        return answer(addresses, name);
    }

private:
    static LookupResult answer(const std::map<std::string, std::string>& table, const std::string& key) {
        const auto found = table.find(key);
        if (found == table.end()) return {11001, ""};
        return {kLookupOk, found->second};
    }
};

// The built libpelvane.so: the build puts both shared libraries into <build>/lib, and the
// engine's tests run from <build>/engine.
inline std::string builtNameLibrary() {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return kNameLibraryFile;
    std::string path(exe, static_cast<std::size_t>(n));
    path = path.substr(0, path.rfind('/'));
    path = path.substr(0, path.rfind('/'));
    return path + "/lib/" + kNameLibraryFile;
}

// A UDP port on 127.0.0.1 that was free a moment ago.
inline int freeUdpPort() {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// Whether a name server on 127.0.0.1:port answers a query, waiting for its answer on the
// socket at most waitMs.
inline bool nameServerAnswers(int port, int waitMs) {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    timeval tv{waitMs / 1000, (waitMs % 1000) * 1000};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A query for the address record of "ready.test".
    const unsigned char query[] = {0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 5, 'r', 'e', 'a', 'd',
                                   'y',  4,    't',  'e',  's', 't', 0, 0, 1, 0, 1};
    unsigned char reply[512];
    const bool answered = ::sendto(s, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) > 0 &&
                          ::recv(s, reply, sizeof reply, 0) > 0;
    ::close(s);
    return answered;
}

// A name server run as a child process, stopped and reaped when the object goes.
class ChildServer {
public:
    int port() const { return m_port; }
    bool running() const { return m_program.running(); }
    void stop() { m_program.stop(); }

protected:
    sestral::test::BackgroundProgram m_program;
    int m_port = 0;
};

// dnsmasq on 127.0.0.1 serving the names of a hosts file ("address name" lines) and
// answering every other reverse look-up with "no such name". Not running when the program is
// missing or would not start; tests skip then.
class DnsmasqServer : public ChildServer {
public:
    static constexpr const char* kProgram = "/usr/sbin/dnsmasq";

    DnsmasqServer(const std::string& folder, const std::string& hosts) {
        if (::access(kProgram, X_OK) != 0) return;
        const std::string hostsFile = folder + "/dns-hosts";
        sestral::test::writeFile(hostsFile, hosts);
        for (int attempt = 0; attempt < 5 && !running(); ++attempt) {
            m_port = freeUdpPort();
            std::vector<std::string> argv = {kProgram,
                                             "--no-daemon",
                                             "--conf-file=/dev/null",
                                             "--pid-file=" + folder + "/dnsmasq.pid",
                                             "--no-resolv",
                                             "--no-hosts",
                                             "--addn-hosts=" + hostsFile,
                                             "--port=" + std::to_string(m_port),
                                             "--listen-address=127.0.0.1",
                                             "--bind-interfaces",
                                             "--local=/in-addr.arpa/",
                                             "--local=/ip6.arpa/"};
            // As root, dnsmasq would switch to an unprivileged user that cannot read a private
            // test folder: keep the user it was started as.
            if (::geteuid() == 0) {
                argv.push_back("--user=root");
                argv.push_back("--group=root");
            }
            m_program.start(argv);
            // Ready once it answers; it ends at once when the port was taken meanwhile.
            for (int i = 0; i < 50 && !m_program.ended(); ++i)
                if (nameServerAnswers(m_port, 100)) return;
            stop();
        }
    }
};

// A UDP "name server" that reads every query and never answers.
class SilentResponder : public ChildServer {
public:
    SilentResponder() {
        sestral::test::Pipe out;
        m_program.start({"/usr/bin/python3", "-c",
                         "import socket, sys\n"
                         "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                         "s.bind(('127.0.0.1', 0))\n"
                         "print(s.getsockname()[1], flush=True)\n"
                         "while True:\n"
                         "    s.recvfrom(4096)\n"},
                        out.writeEnd());
        out.closeWriteEnd();
        const std::string line = out.readLine();
        m_port = line.empty() ? 0 : std::stoi(line);
        if (m_port == 0) stop();
    }
};

}  // namespace orvasta::test
