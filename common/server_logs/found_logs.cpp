#include "server_logs/found_logs.h"

#include <algorithm>
#include <utility>

#include "text_helpers.h"

namespace sestral::serverlogs {

namespace {

struct BuiltIn {
    std::string_view name;
    std::string_view text;
};

// The layouts recognition reads, as the servers' default configurations spell them: Apache's
// with the bytes of the body (%b) or of the whole answer (%O), nginx's predefined combined.
constexpr BuiltIn kBuiltIns[] = {
    {"common", R"(%h %l %u %t "%r" %>s %b)"},
    {"common", R"(%h %l %u %t "%r" %>s %O)"},
    {"combined", R"(%h %l %u %t "%r" %>s %b "%{Referer}i" "%{User-Agent}i")"},
    {"combined", R"(%h %l %u %t "%r" %>s %O "%{Referer}i" "%{User-Agent}i")"},
    {"vhost_combined", R"(%v:%p %h %l %u %t "%r" %>s %b "%{Referer}i" "%{User-Agent}i")"},
    {"vhost_combined", R"(%v:%p %h %l %u %t "%r" %>s %O "%{Referer}i" "%{User-Agent}i")"},
    {"combined",
     R"($remote_addr - $remote_user [$time_local] "$request" $status $body_bytes_sent "$http_referer" "$http_user_agent")"},
};

bool isBlankByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text between the quotes of a configuration word: the quote and the backslash escaped.
std::string quoted(std::string_view text, char quote) {
    std::string out(1, quote);
    for (const char c : text) {
        if (c == quote || c == '\\') out += '\\';
        out += c;
    }
    return out + quote;
}

std::string place(const ConfigPlace& at) { return escapeForDisplay(at.file) + " line " + std::to_string(at.line); }

}  // namespace

std::string_view serverName(Server server) { return server == Server::Apache ? "Apache" : "nginx"; }

std::string builtInFormatName(std::string_view formatLine, std::string_view escape) {
    // Escaped otherwise than the server's default, the same fields are not the same layout.
    if (escape == "json" || escape == "none") return {};
    for (const BuiltIn& b : kBuiltIns)
        if (b.text == formatLine) return std::string(b.name);
    return {};
}

std::string whyNotAFile(std::string_view target, std::string_view path) {
    if (target.substr(0, 1) == "|") return "it is written through a program, not to a file";
    if (target.size() >= 7 && equalsNoCase(target.substr(0, 7), "syslog:"))
        return "it is sent to the system log, not to a file";
    if (path.substr(0, 5) == "/dev/" || path.substr(0, 6) == "/proc/")
        return "it is written to a device, not to a file";
    if (const std::size_t star = path.find('*'); star != std::string_view::npos && star < path.rfind('/'))
        return "its folder is named for each request, and a log setting takes wildcards only in file names: "
               "name each folder's log in the log setting";
    return {};
}

std::string formatLineSetting(const FoundLog& log) {
    if (!log.formatName.empty() || log.formatLine.empty()) return {};
    const std::string_view format = log.formatLine;
    const bool nginx = log.server == Server::Nginx;
    const std::string escape =
        nginx && !log.escape.empty() && log.escape != "default" ? "escape=" + log.escape + " " : std::string();
    // A bare text is read as it stands unless the reader trims its ends, takes it for one quoted
    // word or a directive, or could take it for the other server's: it tells them apart by
    // their % and $ directives, and undoes the backslash escapes of a bare Apache format.
    bool bare = !isBlankByte(format.front()) && !isBlankByte(format.back()) && format.front() != '"' &&
                format.front() != '\'' && !beginsNoCase(format, "escape=") && !beginsNoCase(format, "LogFormat") &&
                !beginsNoCase(format, "log_format");
    bare = bare && format.find_first_of(nginx ? "%" : "$\\") == std::string_view::npos;
    if (bare) return escape + log.formatLine;
    if (nginx) return "log_format found " + escape + quoted(format, '\'');
    return "LogFormat " + quoted(format, '"');
}

void FoundServerLogs::add(FoundLog log) {
    const bool known = std::any_of(logs.begin(), logs.end(), [&](const FoundLog& l) { return l.path == log.path; });
    if (known) return;
    log.siblings = log.path + "*";
    log.formatName = builtInFormatName(log.formatLine, log.escape);
    logs.push_back(std::move(log));
}

void FoundServerLogs::skip(SkippedLog s) {
    const bool known = std::any_of(skipped.begin(), skipped.end(), [&](const SkippedLog& k) {
        return k.server == s.server && k.target == s.target && k.why == s.why;
    });
    if (!known) skipped.push_back(std::move(s));
}

void FoundServerLogs::problem(ConfigProblem p) { problems.push_back(std::move(p)); }

std::vector<std::string> describeServerLogs(const FoundServerLogs& found) {
    std::vector<std::string> lines;
    for (const FoundLog& log : found.logs) {
        std::string line = std::string(serverName(log.server)) + ": " + escapeForDisplay(log.siblings);
        if (log.compressed) line += ", gzip-compressed";
        if (!log.formatName.empty())
            line += ", layout " + log.formatName;
        else if (!log.formatLine.empty())
            line += ", format \"" + escapeForDisplay(log.formatLine) + "\"";
        else
            line += ", layout recognised";
        if (!log.escape.empty() && log.escape != "default") line += " (escape=" + escapeForDisplay(log.escape) + ")";
        line += log.serverDefault ? ", the server's default for the http block of " : ", named in ";
        lines.push_back(line + place(log.namedAt));
    }
    for (const SkippedLog& s : found.skipped)
        lines.push_back(std::string(serverName(s.server)) + ": not read: " + escapeForDisplay(s.target) + " in " +
                        place(s.namedAt) + ": " + escapeForDisplay(s.why));
    for (const ConfigProblem& p : found.problems) {
        std::string line = std::string(serverName(p.server)) + ": " + escapeForDisplay(p.file) +
                           " could not be read: " + escapeForDisplay(p.why);
        if (!p.namedAt.file.empty()) line += " (named in " + place(p.namedAt) + ")";
        lines.push_back(line);
    }
    return lines;
}

}  // namespace sestral::serverlogs
