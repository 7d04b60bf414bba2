/*
 * Reads the CGI request that a command line names. The line is split into word slots, the first
 * word names an INI profile, and three of its keys fill the run. readProfileText reads the whole
 * file again and scans it line by line on every call, so ReadCgiProfile reads the file three
 * times. ReadProfileValue only forwards the run's CgiProfilePath, so that path must be set before
 * it is called. Every value found goes through toValidUtf8 before it is returned.
 */
#include "report/cgi_profile.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "paths.h"
#include "run/engine_services.h"
#include "text_helpers.h"

namespace orvasta {

namespace {

using sestral::trimBlanks;

// Blanks, tabs and a stray CR (a profile written with CR LF line ends).
std::string_view trimLine(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view unquote(std::string_view value) {
    // Only one outer pair of the same quote character is removed: "'a'" gives 'a', while a mixed
    // pair or a lone quote stays as written.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

bool readWholeFile(const std::string& path, std::string& bytes) {
    // Binary mode keeps each CR, which trimLine then drops from every line.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    bytes = buffer.str();
    return true;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    // A folder passes stat but fails S_ISREG, so it counts as no profile.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A port number, or -1.
std::int32_t portNumber(std::string_view text) {
    text = trimBlanks(text);
    // Five digits at most also keeps port from overflowing: the largest it can reach is 99999,
    // before the range check.
    if (text.empty() || text.size() > 5) return -1;
    std::int32_t port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        port = port * 10 + (c - '0');
    }
    // Leading zeros are accepted: "080" gives 80, while "65536" gives -1.
    return port <= 65535 ? port : -1;
}

}  // namespace

int SplitCommandWords(std::string_view text, std::vector<std::string>& words) {
    // Every slot is reset to empty, so no word from an earlier call or earlier contents survives.
    words.assign(kMaxCommandWords, std::string());
    text = trimBlanks(text);
    int count = 0;
    while (!text.empty()) {
        // The ninth slot takes the rest as it stands: "9  10" keeps both blanks.
        if (count == kMaxCommandWords - 1) {
            words[count++] = std::string(text);
            break;
        }
        const std::size_t end = text.find(' ');
        words[count++] = std::string(text.substr(0, end));
        if (end == std::string_view::npos) break;
        // Trimming after the found blank skips the whole run of blanks.
        text = trimBlanks(text.substr(end));
    }
    return count;
}

std::string readProfileText(const std::string& path, std::string_view section, std::string_view key) {
    std::string bytes;
    if (path.empty() || !readWholeFile(path, bytes)) return {};
    const bool listKeys = key.empty();
    std::string names;
    bool inSection = false;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const std::size_t eol = rest.find('\n');
        const std::string_view line = trimLine(rest.substr(0, eol));
        // A last line without a newline is still read.
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // A header without ']' takes the rest of the line as its name. Each header resets
            // inSection, so keys count only under the latest matching header.
            inSection = sestral::equalsNoCase(trimLine(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)),
                                              section);
            continue;
        }
        // Keys that come before any header never match.
        if (!inSection) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = trimLine(line.substr(0, eq));
        if (listKeys) {
            // NUL goes between names only, with none at the end, and a name written twice is
            // listed twice.
            if (!names.empty()) names += '\0';
            names += sestral::toValidUtf8(name);
            continue;
        }
        // The first match returns at once, so a later duplicate is never seen.
        if (sestral::equalsNoCase(name, key)) return sestral::toValidUtf8(unquote(trimLine(line.substr(eq + 1))));
    }
    return names;
}

std::string ReadProfileValue(const ReportRun& run, std::string_view section, std::string_view key) {
    return readProfileText(run.CgiProfilePath, section, key);
}

int ReadCgiProfile(ReportRun& run, std::string_view commandLine) {
    std::vector<std::string> words;
    if (SplitCommandWords(commandLine, words) == 0) return kCgiNoCommandLine;
    run.CgiProfilePath = run.services().inDataFolder(words[0]);
    // On this return the other CGI fields keep whatever they held before.
    if (!isRegularFile(run.CgiProfilePath)) return kCgiNoProfile;
    // words always has nine slots, so words[2] exists. An empty third word falls back to the
    // [System] key.
    run.CgiOutputFile = !words[2].empty() ? words[2] : ReadProfileValue(run, "System", "Output File");
    run.CgiServerSoftware = ReadProfileValue(run, "CGI", "Server Software");
    // A missing key yields "", which portNumber turns into -1.
    run.CgiServerPort = portNumber(ReadProfileValue(run, "CGI", "Server Port"));
    return kCgiProfileRead;
}

}  // namespace orvasta
