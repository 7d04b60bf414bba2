// Test support for the network clients: servers on loopback run as child processes of the
// system's Python (pyftpdlib for FTP, aiosmtpd for SMTP, http.server for pages), each started
// on a free port that it reports on its first line of output, and stopped by its process id
// when the object goes. A server whose module is missing does not run; tests skip then.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "testing/child_process.h"

namespace orvasta::test {

class PythonServer {
public:
    static constexpr const char* kPython = "/usr/bin/python3";

    // Runs `script` (Python source) with the arguments; the script binds 127.0.0.1 port 0 and
    // prints the port it got, flushed, before it serves.
    PythonServer(const std::string& script, const std::vector<std::string>& args = {}) {
        if (::access(kPython, X_OK) != 0) return;
        std::vector<std::string> argv = {kPython, "-c", script};
        argv.insert(argv.end(), args.begin(), args.end());
        sestral::test::Pipe out;
        m_program.start(argv, out.writeEnd());
        out.closeWriteEnd();
        const std::string line = out.readLine();
        try {
            m_port = line.empty() ? 0 : std::stoi(line);
        } catch (const std::exception&) {
            m_port = 0;
        }
        if (m_port == 0) m_program.stop();
    }

    bool running() const { return m_port != 0; }
    int port() const { return m_port; }
    void stop() {
        m_program.stop();
        m_port = 0;
    }

    // Whether the system's Python has a module (for skipping with a reason).
    static bool hasModule(const std::string& module) {
        return sestral::test::runProgram({kPython, "-c", "import " + module}).exitCode == 0;
    }

private:
    sestral::test::BackgroundProgram m_program;
    int m_port = 0;
};

}  // namespace orvasta::test
