#include "import/log_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "datetime.h"
#include "import/import_run.h"
#include "paths.h"
#include "run/engine_services.h"
#include "run/helpers.h"
#include "run/substitute.h"
#include "text_helpers.h"

namespace orvasta {

namespace {

constexpr std::string_view kOdbcServer = "Microsoft Internet Information Server";
constexpr std::string_view kOdbcServer10 = "Microsoft-Internet-Information-Server/1.0";

DateTime fileTime(const struct stat& st) {
    const time_t t = st.st_mtime;
    struct tm local {};
    if (!::localtime_r(&t, &local)) return DateTime{};
    return sestral::makeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                 local.tm_sec);
}

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool matchWildcards(std::string_view name, std::string_view pattern) {
    std::size_t n = 0, p = 0;
    std::size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            // One character: a lead byte with its continuation bytes.
            ++p;
            ++n;
            while (n < name.size() && isContinuationByte(name[n])) ++n;
        } else if (p < pattern.size() && sestral::asciiLower(pattern[p]) == sestral::asciiLower(name[n])) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// Splits a local entry into its folder (absolute) and its file-name pattern.
void splitLocalEntry(const ImportRun& run, const std::string& entry, std::string& folder, std::string& pattern) {
    const std::string path = SplitPath(entry);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = run.services().dataFolder();
        pattern = path;
        return;
    }
    folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    pattern = path.substr(slash + 1);
    folder = run.services().inDataFolder(folder);
}

std::string joinFolder(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace

std::string IdentifyServerSoftware(const std::string& software) {
    if (sestral::findNoCase(software, "Netscape") != std::string::npos) return "Netscape";
    if (sestral::findNoCase(software, "WebSite") != std::string::npos && !sestral::equalsNoCase(software, "WebSite/1.0") &&
        !sestral::equalsNoCase(software, "WebSite/1.1"))
        return "O'Reilly WebSite";
    if (sestral::findNoCase(software, "Microsoft") != std::string::npos && !sestral::equalsNoCase(software, kOdbcServer10))
        return std::string(kOdbcServer);
    return software;
}

bool isOdbcLoggingServer(const std::string& software) {
    return sestral::equalsNoCase(software, kOdbcServer) || sestral::equalsNoCase(software, kOdbcServer10);
}

bool matchesFilePattern(std::string_view name, std::string_view pattern) {
    if (matchWildcards(name, pattern)) return true;
    // "base.*" stands for every extension of base, none included.
    return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
           matchWildcards(name, pattern.substr(0, pattern.size() - 2));
}

int GetDefaultLogPattern(const std::string& base, const std::string& folder, const std::string& software,
                         std::vector<LogFileEntry>& list) {
    list.clear();
    std::string pattern;
    if (software == "(None)")
        pattern = base;
    else if (isOdbcLoggingServer(software))
        pattern = "in*.log";
    else
        pattern = base + ".*";
    if (pattern.empty()) return 0;

    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || !matchesFilePattern(name, pattern)) continue;
        const std::string path = joinFolder(folder, name);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        LogFileEntry entry;
        entry.FileName = path;
        entry.FileDate = fileTime(st);
        entry.FileSize = static_cast<std::int64_t>(st.st_size);
        list.push_back(std::move(entry));
    }
    ::closedir(dir);
    sortLogFileEntries(list);
    return static_cast<int>(list.size());
}

void AddMissingRecords(std::vector<LogFileEntry>& list, const std::vector<LogFileEntry>& add, std::size_t first) {
    std::unordered_set<std::string> names;
    names.reserve(list.size() + add.size());
    for (const auto& e : list) names.insert(e.FileName);
    for (std::size_t i = first; i < add.size(); ++i)
        if (names.insert(add[i].FileName).second) list.push_back(add[i]);
}

void sortLogFileEntries(std::vector<LogFileEntry>& list) {
    if (list.size() < 2) return;
    std::sort(list.begin(), list.end(),
              [](const LogFileEntry& a, const LogFileEntry& b) { return a.FileName < b.FileName; });
    // The engine's log-file sort (stable, by date) decides; the name order above settles ties.
    std::vector<LogFileRecord> records;
    records.reserve(list.size());
    std::unordered_map<std::string, std::size_t> at;
    for (std::size_t i = 0; i < list.size(); ++i) {
        records.push_back({list[i].FileName, list[i].FileDate});
        at.emplace(list[i].FileName, i);
    }
    SortStrings(records);
    std::vector<LogFileEntry> sorted;
    sorted.reserve(list.size());
    for (const auto& r : records) sorted.push_back(std::move(list[at.at(r.name)]));
    list = std::move(sorted);
}

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return in.bad() ? std::string() : text.str();
}

LogListResult BuildLogFileList(ImportRun& run, const std::string& software, std::vector<LogFileEntry>& list) {
    list.clear();
    if (sestral::trimBlanks(run.LogFile).empty()) return DiscoverServerLogs(run, software, list);

    for (const std::string& item : sestral::SplitText(run.LogFile, '|')) {
        const std::string entry(sestral::trimBlanks(SubstituteFields(run, item, true)));
        if (entry.empty()) continue;
        std::vector<LogFileEntry> found;
        if (IsFTPPath(entry)) {
            GetRemoteLogFiles(run, entry, found);
        } else {
            std::string folder, pattern;
            splitLocalEntry(run, entry, folder, pattern);
            GetDefaultLogPattern(pattern, folder, "(None)", found);
        }
        AddMissingRecords(list, found);
    }
    sortLogFileEntries(list);
    return LogListResult::Files;
}

// ---- Not built yet ------------------------------------------------------------------------

LogListResult DiscoverServerLogs(ImportRun&, const std::string&, std::vector<LogFileEntry>& list) {
    // Discovery from the web server's own settings comes with remote logs; until then an
    // empty LogFile finds nothing, and the update says so.
    list.clear();
    return LogListResult::Files;
}

int GetRemoteLogFiles(ImportRun&, const std::string&, std::vector<LogFileEntry>& list) {
    list.clear();
    return 0;
}

bool FTPGetLogFile(ImportRun&, const LogFileEntry&, const std::string&) { return false; }

void CloseFTPForm(ImportRun&) {}

}  // namespace orvasta
