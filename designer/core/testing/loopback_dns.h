// Test support: a name server on 127.0.0.1 for the engine's reverse look-ups. It is
// dnsmasq, run as a child process on a free port, answering from a hosts file ("address
// name" lines) and "no such name" for every other reverse query, forwarding nothing. Every
// query it gets is written to its log, so a test can see which look-ups reached it.
// Stopped (and reaped) by its process id when the object goes. Not running when dnsmasq
// is not installed or would not start; tests skip then.
#pragma once

#include <sys/types.h>

#include <string>

namespace sestral::designer::test {

class LoopbackDns {
public:
    LoopbackDns(const std::string& folder, const std::string& hosts);
    ~LoopbackDns();
    LoopbackDns(const LoopbackDns&) = delete;
    LoopbackDns& operator=(const LoopbackDns&) = delete;

    bool running() const { return m_pid > 0; }
    int port() const { return m_port; }
    // "127.0.0.1:<port>", as the engine's DNSServers setting takes it.
    std::string server() const;
    // What the server logged, queries included.
    std::string log() const;

private:
    bool start(const std::string& folder);
    void stop();

    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_log;
};

}  // namespace sestral::designer::test
