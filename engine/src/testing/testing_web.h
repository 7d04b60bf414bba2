// Test support for page titles: web servers on loopback (testing_servers.h) that note every
// request they get, so a test can tell which pages the engine asked for.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/testing_servers.h"

namespace orvasta::test {

// Serves the files of a folder (argument 1); every request's path is appended as a line to
// the file named by argument 2. A path that begins with "/slow/" is never answered.
inline const char* kPageServer =
    "import http.server, os, sys, time\n"
    "folder, log = sys.argv[1], sys.argv[2]\n"
    "class Pages(http.server.SimpleHTTPRequestHandler):\n"
    "    def __init__(self, *a, **k): super().__init__(*a, directory=folder, **k)\n"
    "    def log_message(self, *args): pass\n"
    "    def do_GET(self):\n"
    "        with open(log, 'a') as f: f.write(self.command + ' ' + self.path + '\\n')\n"
    "        if self.path.startswith('/slow/'):\n"
    "            time.sleep(3600)\n"
    "        super().do_GET()\n"
    "s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Pages)\n"
    "s.daemon_threads = True\n"
    "print(s.server_address[1], flush=True)\n"
    "s.serve_forever()\n";

// An HTTP proxy that answers every request itself, with a page titled "Proxied " and the
// address it was asked for; the addresses are appended to the file named by argument 1.
inline const char* kTitleProxy =
    "import http.server, sys\n"
    "log = sys.argv[1]\n"
    "class Proxy(http.server.BaseHTTPRequestHandler):\n"
    "    def log_message(self, *args): pass\n"
    "    def do_GET(self):\n"
    "        with open(log, 'a') as f: f.write(self.path + '\\n')\n"
    "        body = ('<html><title>Proxied ' + self.path + '</title></html>').encode()\n"
    "        self.send_response(200)\n"
    "        self.send_header('Content-Length', str(len(body)))\n"
    "        self.end_headers()\n"
    "        self.wfile.write(body)\n"
    "s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Proxy)\n"
    "print(s.server_address[1], flush=True)\n"
    "s.serve_forever()\n";

// A page server on a folder of its own, with its request log beside it.
struct PageSite {
    sestral::test::TempDir folder;
    std::string log = folder.file("requests.log");
    PythonServer server{kPageServer, {folder.path() + "/site", log}};

    PageSite() { sestral::test::writeFile(log, ""); }
    // Writes a page of the site (path from its root, without the leading "/").
    void page(const std::string& path, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(folder.file("site/" + path)).parent_path());
        sestral::test::writeFile(folder.file("site/" + path), content);
    }
    // "127.0.0.1:port".
    std::string authority() const { return "127.0.0.1:" + std::to_string(server.port()); }
    std::string url(const std::string& path) const { return "http://" + authority() + path; }
    // The requests so far, one "GET /path" line each.
    std::string requests() const { return sestral::test::readFile(log); }
};

}  // namespace orvasta::test
