// What a search of the installed web servers' configuration found: the access logs they
// write, the logs they name that are no files to read (with why), and the configuration files
// that could not be read (with why: what they would have named is never guessed).
//
// Every path here is as seen from this process (RootedFiles::seenFromHere): on the machine
// itself, the server's own path. Texts come from configuration files as written; show them
// through describeServerLogs, which escapes them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sestral::serverlogs {

enum class Server { Apache, Nginx };
std::string_view serverName(Server server);

struct ConfigPlace {
    std::string file;  // empty: no file names it (a server's main configuration file)
    int line = 0;
};

struct FoundLog {
    Server server = Server::Apache;
    // The file the server writes. A name the server makes per request (nginx's variables in
    // the path) has "*" in place of each variable, as a wildcard pattern of the log setting.
    std::string path;
    std::string siblings;  // the log with its rotated and compressed copies: path followed by "*"
    ConfigPlace namedAt;   // the directive naming it; for nginx's default log, the http block
    // The server's own text of the log's format, "" when it is not known. formatName is the
    // name of the built-in layout ("combined", "common", "vhost_combined") when the text is
    // that layout's: then the log is best read by recognising its layout.
    std::string formatLine;
    std::string formatName;
    std::string escape;          // nginx's escape= of the format ("default", "json", "none"); "" for Apache
    bool compressed = false;     // written gzip-compressed (nginx's "gzip" parameter)
    bool serverDefault = false;  // nginx's own default log, written where no access_log applies
};

struct SkippedLog {
    Server server = Server::Apache;
    std::string target;  // as the configuration names it
    ConfigPlace namedAt;
    std::string why;  // for the user: "logging is switched off", "it is sent to the system log, ..."
};

struct ConfigProblem {
    Server server = Server::Apache;
    std::string file;
    ConfigPlace namedAt;  // the include naming it; no file for a main configuration file
    std::string why;
};

struct FoundServerLogs {
    std::vector<FoundLog> logs;  // in the order the configuration names them, each path once
    std::vector<SkippedLog> skipped;
    std::vector<ConfigProblem> problems;

    // Takes a log with its path set; the first naming of a path wins. Fills siblings and formatName.
    void add(FoundLog log);
    // A target named again for the same reason is kept once, at its first place.
    void skip(SkippedLog skipped);
    void problem(ConfigProblem problem);
};

// The name of the built-in layout whose text this is ("combined", "common", "vhost_combined",
// as Apache's and nginx's default configurations write them), "" for any other text.
std::string builtInFormatName(std::string_view formatLine, std::string_view escape);

// Why a log target is no file to read ("" when it is one): a program it is written through
// ("|..."), the system log ("syslog:..."), a device (path, the target as a path of the
// machine, under /dev or /proc), a folder named for each request (a wildcard in the path's
// folder, where a variable stood).
std::string whyNotAFile(std::string_view target, std::string_view path);

// The text of a LogLineFormat setting that reads this log's lines: "" when recognition reads
// them (a built-in layout, or no format known). Otherwise the server's format, bare where the
// format-line reader takes the bare text back as it stands (nginx's after its escape=), else
// quoted as the server's own directive quotes it.
std::string formatLineSetting(const FoundLog& log);

// One line per log found, per log skipped and per file not read, as a user reads them, with
// every text from a configuration escaped for display.
std::vector<std::string> describeServerLogs(const FoundServerLogs& found);

}  // namespace sestral::serverlogs
