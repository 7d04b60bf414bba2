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

// A small FTP server of the test's own on loopback, for what a real server does not do on
// request: LIST answers with the bytes of a listing file the test wrote (any form, any names),
// RETR with the file of that name in the root folder, any login and folder are taken. One
// command can drip: its data come `chunk` bytes at a time, `pauseMs` apart, and without end
// (the answer repeated) until the client goes. Every command is written to a file.
class ScriptedFtpServer {
public:
    struct Options {
        std::string drip;  // "LIST", "RETR" or "" (none)
        int chunk = 1;
        int pauseMs = 50;
    };

    ScriptedFtpServer(const std::string& root, const std::string& listingFile, Options options)
        : m_server(kScript, {root, listingFile, options.drip, std::to_string(options.chunk),
                             std::to_string(options.pauseMs), m_log.file("commands")}) {}
    ScriptedFtpServer(const std::string& root, const std::string& listingFile)
        : ScriptedFtpServer(root, listingFile, Options{}) {}

    bool running() const { return m_server.running(); }
    std::string entry(const std::string& path) const {
        return "ftp://127.0.0.1:" + std::to_string(m_server.port()) + "/" + path + " anna secret";
    }
    std::size_t count(const std::string& verb) const {
        if (!sestral::test::fileExists(m_log.file("commands"))) return 0;
        const std::string text = sestral::test::readFile(m_log.file("commands"));
        std::size_t n = 0;
        for (std::size_t at = 0; at < text.size();) {
            if (text.compare(at, verb.size(), verb) == 0) ++n;
            const std::size_t end = text.find('\n', at);
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return n;
    }

private:
    static constexpr const char* kScript = R"(
import os, socket, sys, threading, time
root, listing, drip, chunk, pause, log = sys.argv[1:7]
root, chunk, pause = os.fsencode(root), int(chunk), int(pause) / 1000.0
lock = threading.Lock()
def note(text):
    with lock, open(log, 'ab') as f:
        f.write(text + b'\n')
def session(conn):
    say = lambda text: conn.sendall(text.encode() + b'\r\n')
    passive = None
    say('220 ready')
    for raw in conn.makefile('rb'):
        line = raw.rstrip(b'\r\n')
        verb, _, arg = line.partition(b' ')
        verb = verb.upper().decode('latin-1')
        note(verb.encode() + (b' ' + arg if arg and verb != 'PASS' else b''))
        if verb == 'USER': say('331 password please')
        elif verb == 'PASS': say('230 logged in')
        elif verb == 'PWD': say('257 "/"')
        elif verb == 'CWD': say('250 here')
        elif verb == 'TYPE': say('200 type set')
        elif verb in ('EPSV', 'PASV'):
            passive = socket.socket()
            passive.bind(('127.0.0.1', 0))
            passive.listen(1)
            port = passive.getsockname()[1]
            say('229 passive (|||%d|)' % port if verb == 'EPSV' else
                '227 passive (127,0,0,1,%d,%d)' % (port >> 8, port & 255))
        elif verb in ('LIST', 'RETR'):
            path = listing if verb == 'LIST' else os.path.join(root, arg)
            if not os.path.isfile(path):
                say('550 no such file')
                continue
            with open(path, 'rb') as f:
                body = f.read()
            say('150 sending')
            data, _ = passive.accept()
            passive.close()
            try:
                if verb == drip:
                    endless = (body or b' ') * (chunk // max(len(body), 1) + 2)
                    at = 0
                    while True:
                        data.sendall(endless[at:at + chunk])
                        at = (at + chunk) % max(len(body), 1)
                        time.sleep(pause)
                else:
                    data.sendall(body)
                data.close()
                say('226 sent')
            except OSError:
                data.close()
                say('426 connection closed')
        elif verb == 'QUIT':
            say('221 bye')
            break
        else:
            say('502 not here')
def serve(conn):
    try:
        session(conn)
    except OSError:
        pass
    conn.close()
server = socket.socket()
server.bind(('127.0.0.1', 0))
server.listen(16)
print(server.getsockname()[1], flush=True)
while True:
    conn, _ = server.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
)";
    sestral::test::TempDir m_log;
    PythonServer m_server;
};

}  // namespace orvasta::test
