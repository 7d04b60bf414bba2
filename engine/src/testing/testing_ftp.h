// Test support for FTP: a pyftpdlib server on loopback over a folder of the test, one user
// with a password, optionally a read-only subfolder and listings in the DOS form, writing
// every command it receives to a file so that tests can count attempts and modes.
#pragma once

#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/testing_servers.h"

namespace orvasta::test {

class FtpServer {
public:
    struct Options {
        std::string readOnlyFolder;  // relative to the root; "" none
        bool dosListing = false;
    };

    static constexpr const char* kUser = "anna";
    static constexpr const char* kPassword = "Zq7#secret";

    FtpServer(const std::string& root, Options options)
        : m_root(root),
          m_server(kScript, {root, kUser, kPassword, options.readOnlyFolder, options.dosListing ? "dos" : "unix",
                             m_log.file("commands")}) {}
    explicit FtpServer(const std::string& root) : FtpServer(root, Options{}) {}

    static bool available() { return PythonServer::hasModule("pyftpdlib"); }
    bool running() const { return m_server.running(); }
    int port() const { return m_server.port(); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port()); }
    // "ftp://127.0.0.1:port/<path> anna <password>".
    std::string entry(const std::string& path, const std::string& password = kPassword) const {
        return "ftp://" + address() + "/" + path + " " + kUser + " " + password;
    }

    // Every command received so far (verb and argument), in order.
    std::vector<std::string> commands() const {
        std::vector<std::string> lines;
        const std::string text = sestral::test::fileExists(m_log.file("commands"))
                                     ? sestral::test::readFile(m_log.file("commands"))
                                     : std::string();
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
    std::size_t count(const std::string& verb) const {
        std::size_t n = 0;
        for (const std::string& c : commands())
            if (c.rfind(verb, 0) == 0) ++n;
        return n;
    }

private:
    static constexpr const char* kScript = R"(
import logging, os, sys, time
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
root, user, password, readonly, form, log = sys.argv[1:7]
logging.getLogger('pyftpdlib').addHandler(logging.NullHandler())
logging.getLogger('pyftpdlib').propagate = False
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm='elradfmwMT')
if readonly:
    authorizer.override_perm(user, os.path.join(root, readonly), 'elr', recursive=True)
class DosFS(AbstractedFS):
    def format_list(self, basedir, listing, ignore_err=True):
        for name in listing:
            st = os.lstat(os.path.join(basedir, name))
            t = time.strftime('%m-%d-%y  %I:%M%p', time.gmtime(st.st_mtime))
            size = '<DIR>' if os.path.isdir(os.path.join(basedir, name)) else str(st.st_size)
            yield ('%s  %14s %s\r\n' % (t, size, name)).encode('utf8')
class Handler(FTPHandler):
    auth_failed_timeout = 0
    def pre_process_command(self, line, cmd, arg):
        with open(log, 'a') as f:
            f.write(cmd + (' ' + arg if arg and cmd != 'PASS' else '') + '\n')
        return FTPHandler.pre_process_command(self, line, cmd, arg)
Handler.authorizer = authorizer
if form == 'dos':
    Handler.abstracted_fs = DosFS
server = FTPServer(('127.0.0.1', 0), Handler)
print(server.address[1], flush=True)
server.serve_forever(handle_exit=True)
)";
    std::string m_root;
    sestral::test::TempDir m_log;
    PythonServer m_server;
};

}  // namespace orvasta::test
