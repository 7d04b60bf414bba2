/*
 * Splits nginx configuration text into statements and walks them with a stack of open blocks,
 * recording each log_format, each access_log and the default log that an http block implies. An
 * include is handed to the ConfigReader, which calls parse back for each included file while the
 * including file is still being parsed, so the included statements see the blocks open at the
 * include. search resolves the recorded logs only after every file is parsed, so a log_format
 * written after the access_log that names it is still found. Resolving turns variables into
 * wildcards, passes over targets that are no file with a reason, and adds the rest to the shared
 * FoundServerLogs.
 */
#include "server_logs/nginx_config.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "text_helpers.h"

namespace sestral::serverlogs {

namespace {

// The layout nginx predefines as "combined", used when a log names "combined" and no log_format of
// that name was read.
constexpr std::string_view kCombined =
    R"($remote_addr - $remote_user [$time_local] "$request" $status $body_bytes_sent "$http_referer" "$http_user_agent")";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isVariableChar(char c) {
    return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A word as the server takes it: a backslash before a quote or a backslash stands for the
// character, before t, r or n for the control character; before anything else it stays.
std::string unescaped(std::string_view raw) {
    // A backslash as the last byte has no next character and is kept as it stands; for example
    // a\"b\x becomes a"b\x.
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            const char next = raw[i + 1];
            const std::string_view controls = "trn", meant = "\t\r\n";
            if (next == '"' || next == '\'' || next == '\\') {
                out += next;
                ++i;
                continue;
            }
            if (const std::size_t k = controls.find(next); k != std::string_view::npos) {
                out += meant[k];
                ++i;
                continue;
            }
        }
        out += raw[i];
    }
    return out;
}

struct Statement {
    std::vector<std::string> words;
    int line = 0;
    char end = ';';  // ';' a directive, '{' one that opens a block, '}' the end of a block
};

// The statements of a file as the server splits them: blanks separate words, "#" at the start
// of a word begins a comment, a word opened by a quote runs to the same quote, and a backslash
// keeps the next character in its word; "${" opens a variable whose braces are part of its word.
std::vector<Statement> statements(const std::string& text) {
    std::vector<Statement> out;
    Statement current;
    int line = 1;
    // An empty statement ended by ';' is dropped (";;", or the flush before a '}'), but '{' and
    // '}' always yield one, so block opens and closes stay paired.
    auto finish = [&](char end) {
        if (current.words.empty() && end == ';') return;
        current.end = end;
        out.push_back(std::move(current));
        current = Statement{};
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (isSpace(c)) {
            if (c == '\n') ++line;
            ++i;
        } else if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == ';' || c == '{') {
            finish(c);
            ++i;
        } else if (c == '}') {
            // A directive left without its ';' before a '}' is ended first, then the block end is
            // recorded on its own.
            finish(';');
            finish('}');
            // The '}' statement was pushed with no words, so its line was never set; it takes the
            // line where the '}' stands.
            out.back().line = line;
            ++i;
        } else {
            if (current.words.empty()) current.line = line;
            const char quote = c == '"' || c == '\'' ? c : '\0';
            // A quoted word starts after its quote, which is not part of the word.
            std::size_t j = quote != '\0' ? i + 1 : i;
            const std::size_t start = j;
            bool inVariable = false;
            while (j < text.size()) {
                const char d = text[j];
                // An escaped pair is skipped whole, so an escaped quote, blank or brace never ends
                // the word; an escaped newline still counts as a line.
                if (d == '\\' && j + 1 < text.size()) {
                    if (text[j + 1] == '\n') ++line;
                    j += 2;
                    continue;
                }
                // Inside "${...}" the braces do not end the word, so ${host}.log stays one word;
                // the closing '}' is kept and ends the variable.
                if (quote == '\0' && d == '{' && j > start && text[j - 1] == '$') {
                    inVariable = true;
                } else if (quote == '\0' && inVariable) {
                    inVariable = d != '}';
                } else if (quote != '\0' ? d == quote : isSpace(d) || d == ';' || d == '{' || d == '}') {
                    break;
                }
                if (d == '\n') ++line;
                ++j;
            }
            current.words.push_back(unescaped(std::string_view(text).substr(start, j - start)));
            // The closing quote is skipped; a quote never closed runs the word to the end of the
            // text.
            i = quote != '\0' && j < text.size() ? j + 1 : j;
        }
    }
    finish(';');
    return out;
}

// The path with "*" for every variable in it ($name, ${name}).
std::string withWildcards(const std::string& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '$' && i + 1 < path.size() && path[i + 1] == '{') {
            const std::size_t close = path.find('}', i);
            out += '*';
            i = close == std::string::npos ? path.size() : close;
        } else if (path[i] == '$' && i + 1 < path.size() && isVariableChar(path[i + 1])) {
            while (i + 1 < path.size() && isVariableChar(path[i + 1])) ++i;
            out += '*';
        } else {
            out += path[i];
        }
    }
    return out;
}

}  // namespace

const NginxConfig::Layout& NginxConfig::debianLayout() {
    static const Layout kDebian{"/etc/nginx/nginx.conf", "/usr/share/nginx", "/var/log/nginx/access.log"};
    return kDebian;
}

NginxConfig::NginxConfig(const RootedFiles& files, const Layout& layout, FoundServerLogs& out)
    : m_reader(files, Server::Nginx, out), m_layout(layout), m_out(out) {}

void NginxConfig::search() {
    // Every file, main or included, goes through the same parse, so the block stack and formats
    // carry across files.
    const bool read = m_reader.readMain(
        m_layout.mainFile, [this](const std::string& path, const std::string& text) { parse(path, text); });
    // When the main file is not there, nothing is added.
    if (!read) return;
    for (const Log& log : m_logs) resolve(log);
}

void NginxConfig::parse(const std::string& path, const std::string& text) {
    // A '}' closes only blocks this file opened, so an included file cannot close a block of the
    // file that includes it, and a stray '}' is ignored.
    const std::size_t blocksBefore = m_blocks.size();
    const std::string file = files().seenFromHere(path);
    for (const Statement& s : statements(text)) {
        const ConfigPlace place{file, s.line};
        if (s.end == '}') {
            if (m_blocks.size() > blocksBefore) closeBlock();
            continue;
        }
        // A statement that opens a block goes to directive too, before its block is pushed, so an
        // access_log never counts the block its own statement opens.
        directive(s.words, place);
        if (s.end == '{') m_blocks.push_back({s.words.empty() ? std::string() : s.words.front(), place});
    }
    // A block left open by a file ends with it.
    while (m_blocks.size() > blocksBefore) closeBlock();
}

void NginxConfig::directive(const std::vector<std::string>& words, const ConfigPlace& place) {
    if (words.size() < 2) return;
    const std::string& name = words[0];
    if (name == "include") {
        // Relative includes are taken from the main file's folder, whichever file names them:
        // /etc/nginx/nginx.conf/.. gives /etc/nginx.
        const std::string folder = normalPath(m_layout.mainFile + "/..");
        m_reader.readIncluded(normalPath(words[1], folder), place, ConfigReader::IncludeRule{},
                              [this](const std::string& path, const std::string& text) { parse(path, text); });
    } else if (name == "log_format") {
        // The words after the name are joined without separators, since they are the adjacent
        // quoted parts; escape= is recognised only as the third word. For example: log_format main
        // escape=json '{"a":' '"$x"}' gives escape json and text {"a":"$x"}. A later format of the
        // same name replaces an earlier one.
        Format format;
        std::size_t first = 2;
        if (words.size() > 2 && words[2].rfind("escape=", 0) == 0) {
            format.escape = words[2].substr(7);
            first = 3;
        }
        for (std::size_t i = first; i < words.size(); ++i) format.text += words[i];
        m_formats[words[1]] = std::move(format);
    } else if (name == "access_log") {
        accessLog(words, place);
    }
}

void NginxConfig::accessLog(const std::vector<std::string>& words, const ConfigPlace& place) {
    // With no format word the log uses "combined"; the fields are target, format, gzip,
    // serverDefault, place and why.
    Log log{words[1], words.size() > 2 ? words[2] : "combined", false, false, place, {}};
    // A stream block at any depth above the directive counts.
    const bool inStream =
        std::any_of(m_blocks.begin(), m_blocks.end(), [](const Block& b) { return b.name == "stream"; });
    if (inStream) {
        log.why = "it logs TCP and UDP sessions, not web requests";
    } else if (!m_blocks.empty()) {
        // What decides whether the default log is written: an access_log of the http block or
        // of one of its servers (those of locations apply to their locations only).
        Block& top = m_blocks.back();
        const bool serverOfHttp =
            top.name == "server" && m_blocks.size() > 1 && m_blocks[m_blocks.size() - 2].name == "http";
        // Only the innermost block is marked, and only when it is http or a server directly inside
        // http; "access_log off" marks it too.
        if (top.name == "http" || serverOfHttp) top.logged = true;
    }
    if (log.why.empty() && log.target == "off") log.why = "logging is switched off";
    // Parameters from the fourth word on are looked at for gzip, bare or with a level.
    for (std::size_t i = 3; i < words.size(); ++i)
        log.gzip = log.gzip || words[i] == "gzip" || words[i].rfind("gzip=", 0) == 0;
    m_logs.push_back(std::move(log));
}

// A server closing inside http adds to that http's counts. An http closing with no access_log of
// its own adds the default log when it has no servers or at least one unlogged one: two servers,
// one logged, gives servers 2 and serversUnlogged 1, so the default log is added at the http
// block's place, after the logs inside it.
void NginxConfig::closeBlock() {
    const Block block = std::move(m_blocks.back());
    m_blocks.pop_back();
    Block* parent = m_blocks.empty() ? nullptr : &m_blocks.back();
    if (block.name == "server" && parent != nullptr && parent->name == "http") {
        ++parent->servers;
        if (!block.logged) ++parent->serversUnlogged;
    } else if (block.name == "http" && !block.logged && (block.servers == 0 || block.serversUnlogged > 0)) {
        m_logs.push_back({m_layout.defaultLog, "combined", false, true, block.place, {}});
    }
}

void NginxConfig::resolve(const Log& log) {
    // Variables become wildcards first, then a relative path is taken from the prefix:
    // logs/access.log with prefix /usr/share/nginx gives /usr/share/nginx/logs/access.log.
    const std::string path = normalPath(withWildcards(log.target), m_layout.prefix);
    // A reason known while parsing (a stream log, "off") wins over whyNotAFile's.
    if (const std::string why = !log.why.empty() ? log.why : whyNotAFile(log.target, path); !why.empty()) {
        m_out.skip({Server::Nginx, log.target, log.place, why});
        return;
    }
    FoundLog found;
    found.server = Server::Nginx;
    found.path = files().seenFromHere(path);
    found.namedAt = log.place;
    found.compressed = log.gzip;
    found.serverDefault = log.serverDefault;
    // A format the configuration defines wins, even one named "combined"; an unknown name leaves
    // the format text empty.
    if (const auto format = m_formats.find(log.format); format != m_formats.end()) {
        found.formatLine = format->second.text;
        found.escape = format->second.escape;
    } else if (log.format == "combined") {
        found.formatLine = std::string(kCombined);
        found.escape = "default";
    }
    m_out.add(std::move(found));
}

}  // namespace sestral::serverlogs
