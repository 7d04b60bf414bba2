#include "import/log_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "datetime.h"
#include "mask_secrets.h"
#include "run/diagnostics.h"
#include "ftp_address.h"
#include "run/progress.h"
#include "settings_keys.h"
#include "import/import_run.h"
#include "paths.h"
#include "run/engine_services.h"
#include "run/helpers.h"
#include "run/substitute.h"
#include "server_logs/server_log_search.h"
#include "text_helpers.h"

namespace orvasta {

namespace {

// The two spellings that isOdbcLoggingServer accepts; the first is also the name
// IdentifyServerSoftware returns for any other text containing its keyword.
constexpr std::string_view kOdbcServer = "Microsoft Internet Information Server";
constexpr std::string_view kOdbcServer10 = "Microsoft-Internet-Information-Server/1.0";

// A UTF-8 continuation byte has the bit form 10xxxxxx, so masking the top two bits and comparing
// with 0x80 finds it.
bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Greedy matching that backtracks to the last "*" only. On a mismatch, the star is made to absorb
// one more name byte and matching resumes after it. Example: name "alog", pattern "a*g": "*"
// records starP=1, starN=1; "g" fails against "l" and "o", each time bumping starN; it then
// matches the final "g", so n reaches 4 with p at 3, which is the pattern's end, and the result is
// true.
bool matchWildcards(std::string_view name, std::string_view pattern) {
    std::size_t n = 0, p = 0;
    std::size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        // A star matches nothing at first; its position and the name position are saved so that a
        // later mismatch can retry with it covering one more byte.
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            // One character: a lead byte with its continuation bytes.
            ++p;
            // The lead byte is consumed here and the loop below eats its continuation bytes, so
            // "?" covers one whole UTF-8 character, not one byte.
            ++n;
            while (n < name.size() && isContinuationByte(name[n])) ++n;
        } else if (p < pattern.size() && sestral::asciiLower(pattern[p]) == sestral::asciiLower(name[n])) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            // Restart just after the saved star, with the name advanced one byte past where the
            // star's previous attempt began.
            p = starP + 1;
            n = ++starN;
        } else {
            // A mismatch with no star seen before it cannot be repaired.
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Trailing stars match the empty rest of the name; any other pattern left over means the name
    // ended too early.
    return p == pattern.size();
}

// Splits a local entry into its folder (absolute) and its file-name pattern.
void splitLocalEntry(const ImportRun& run, const std::string& entry, std::string& folder, std::string& pattern) {
    // With no slash, the whole entry is the pattern in the data folder. An entry such as "/x"
    // keeps "/" as its folder instead of an empty string. A relative folder such as "logs" in
    // "logs/access*" is resolved through inDataFolder.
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
    // Avoids a doubled slash when the folder is the root "/" or already ends with one.
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace

DateTime localFileTime(std::int64_t secondsSinceEpoch) {
    const time_t t = static_cast<time_t>(secondsSinceEpoch);
    struct tm local {};
    // If the time cannot be converted, a default DateTime is returned rather than garbage fields.
    if (!::localtime_r(&t, &local)) return DateTime{};
    // struct tm counts years from 1900 and months from 0, hence the two corrections.
    return sestral::makeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                 local.tm_sec);
}

std::string IdentifyServerSoftware(const std::string& software) {
    // The checks run in order, so a text containing several keywords gets the first match's name.
    // The second and third checks leave their own listed exact spellings unchanged.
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
                         std::vector<LogFileEntry>& list, std::vector<UnreadLogSource>* unreadable) {
    list.clear();
    std::string pattern;
    // "(None)" uses base as the whole pattern; named software adds ".*"; for the ODBC-capable
    // server base is ignored.
    if (software == "(None)")
        pattern = base;
    else if (isOdbcLoggingServer(software))
        pattern = "in*.log";
    else
        pattern = base + ".*";
    // Only an empty base with "(None)" can reach this; it lists nothing rather than matching
    // nothing in every folder.
    if (pattern.empty()) return 0;

    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        const int error = errno;
        // A missing folder is silent. Any other open error, such as no permission, is reported
        // with the errno saved before strerror or later calls can change it.
        if (error != ENOENT && unreadable) unreadable->push_back({folder, std::strerror(error)});
        return 0;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || !matchesFilePattern(name, pattern)) continue;
        const std::string path = joinFolder(folder, name);
        struct stat st {};
        // stat follows symbolic links, so a link to a regular file is listed with its target's
        // size and time.
        if (::stat(path.c_str(), &st) != 0) {
            const int error = errno;
            struct stat own {};
            // lstat tells a name removed since readdir (ENOENT, silent) from a broken link or a
            // permission error (reported with stat's saved errno).
            const bool gone = ::lstat(path.c_str(), &own) != 0 && errno == ENOENT;
            if (!gone && unreadable) unreadable->push_back({path, std::strerror(error)});
            continue;
        }
        // Folders, devices and other non-regular kinds are skipped without a report.
        if (!S_ISREG(st.st_mode)) continue;
        LogFileEntry entry;
        entry.FileName = path;
        entry.FileDate = localFileTime(st.st_mtime);
        entry.FileSize = static_cast<std::int64_t>(st.st_size);
        list.push_back(std::move(entry));
    }
    ::closedir(dir);
    sortLogFileEntries(list);
    return static_cast<int>(list.size());
}

void AddMissingRecords(std::vector<LogFileEntry>& list, const std::vector<LogFileEntry>& add, std::size_t first) {
    std::unordered_set<std::string> names;
    // Names already in list are seeded, so add entries that duplicate list, or each other, are all
    // dropped after the first.
    names.reserve(list.size() + add.size());
    for (const auto& e : list) names.insert(e.FileName);
    for (std::size_t i = first; i < add.size(); ++i)
        if (names.insert(add[i].FileName).second) list.push_back(add[i]);
}

void sortLogFileEntries(std::vector<LogFileEntry>& list) {
    if (list.size() < 2) return;
    // The name sort comes first, so that ties in the date sort that follows keep name order.
    std::sort(list.begin(), list.end(),
              [](const LogFileEntry& a, const LogFileEntry& b) { return a.FileName < b.FileName; });
    // The engine's log-file sort (stable, by date) decides; the name order above settles ties.
    std::vector<LogFileRecord> records;
    records.reserve(list.size());
    // Maps each name back to its entry's index, so the full entries can be rebuilt in the order
    // SortStrings leaves the name/date records in.
    std::unordered_map<std::string, std::size_t> at;
    for (std::size_t i = 0; i < list.size(); ++i) {
        records.push_back({list[i].FileName, list[i].FileDate});
        at.emplace(list[i].FileName, i);
    }
    // Sorts the records by date (as the header gives it); ties keep the name order set above.
    SortStrings(records);
    std::vector<LogFileEntry> sorted;
    sorted.reserve(list.size());
    // Entries are moved out of list, which is then replaced, so list is only valid again after the
    // assignment below.
    for (const auto& r : records) sorted.push_back(std::move(list[at.at(r.name)]));
    list = std::move(sorted);
}

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened and a read error (bad) both give an empty string, so callers
    // cannot tell them from an empty file.
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return in.bad() ? std::string() : text.str();
}

namespace {

LogListResult listLogFiles(ImportRun& run, const std::string& software, std::vector<LogFileEntry>& list) {
    // A LogFile that is blank after trimming means discovery, which may return Odbc or EndUpdate
    // instead of Files.
    if (sestral::trimBlanks(run.LogFile).empty()) return DiscoverServerLogs(run, software, list);

    for (const std::string& item : sestral::SplitText(run.LogFile, '|')) {
        // A cancel stops before the next entry; the files found so far are still sorted and
        // returned as Files.
        if (cancelRequested(run)) break;
        // Fields are substituted before trimming, so an item that becomes blank after substitution
        // is skipped.
        const std::string entry(sestral::trimBlanks(SubstituteFields(run, item, true)));
        if (entry.empty()) continue;
        std::vector<LogFileEntry> found;
        if (IsFTPPath(entry)) {
            GetRemoteLogFiles(run, entry, found);
        } else {
            std::string folder, pattern;
            splitLocalEntry(run, entry, folder, pattern);
            // "(None)" makes the entry's last component the literal wildcard pattern, with no ".*"
            // added.
            GetDefaultLogPattern(pattern, folder, "(None)", found, &run.ListFailures);
        }
        // Each entry's files are merged one by one, so a file named by two entries appears once.
        AddMissingRecords(list, found);
    }
    sortLogFileEntries(list);
    return LogListResult::Files;
}

}  // namespace

LogListResult BuildLogFileList(ImportRun& run, const std::string& software, std::vector<LogFileEntry>& list) {
    list.clear();
    // When the run's own format line does not compile, the list stays empty and the update ends.
    if (!compileLineFormat(run)) return LogListResult::EndUpdate;
    const LogListResult result = listLogFiles(run, software, list);
    for (LogFileEntry& entry : list) {
        // Per-file format lines are compiled only when the run gives none, because the run's
        // format line takes precedence.
        if (!run.LineFormat && !entry.FormatLine.empty())
            entry.LineFormat = compileFoundFormat(run, entry.FormatLine, entry.FileName);
        // A null entry.LineFormat with a run LineFormat means the file is read with the run's
        // format.
        if (run.LineFormat || entry.LineFormat) entry.Layout = LogLayout::FormatLine;
    }
    return result;
}

// ---- Discovery ------------------------------------------------------------------------------

std::string runServerSoftware(const ImportRun& run) {
    // An explicit per-run value takes precedence over the engine-wide default setting, and neither
    // is normalised here.
    if (!run.RunServerSoftware.empty()) return run.RunServerSoftware;
    return run.services().settings().read(sestral::keys::kEngineGeneralKey, sestral::keys::kDefaultServerValue);
}

namespace {

// Settings-store keys read by discoverWebSite, discoverOdbcServer and discoverNetscape
// respectively.
const std::string kWebSiteKey = "Software\\Korvane\\WebServer\\CurrentVersion";
const std::string kW3svcKey = "System\\CurrentControlSet\\Services\\W3SVC\\Parameters";
const std::string kNetscapeKey = "Software\\Netscape";

std::string readSetting(const ImportRun& run, const std::string& key, const std::string& name) {
    return run.services().settings().read(key, name);
}

// Lists "<base>.*" in the folder of a configured log path and merges the files into list.
void listLogPath(ImportRun& run, const std::string& configured, std::vector<LogFileEntry>& list) {
    const std::string path = SplitPath(std::string(sestral::trimBlanks(configured)));
    const std::size_t slash = path.rfind('/');
    // folder keeps its trailing slash. With no slash it is empty, so inDataFolder decides where a
    // bare name lives.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) return;
    std::vector<LogFileEntry> found;
    // A named server software makes the pattern base plus ".*", so the log and its rotated copies
    // are listed.
    GetDefaultLogPattern(base, run.services().inDataFolder(folder), "Netscape", found, &run.ListFailures);
    AddMissingRecords(list, found);
}

std::string withoutExtension(const std::string& name) {
    // Only the last dot counts: "a.b.log" gives "a.b", and a name without a dot is returned whole.
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

void discoverWebSite(ImportRun& run, std::vector<LogFileEntry>& list) {
    const std::string root = readSetting(run, kWebSiteKey, "ServerRoot");
    // Without a server root there is no folder to look in, so nothing is found and LogFormat is
    // left untouched.
    if (root.empty()) return;
    const std::string logsKey = kWebSiteKey + "\\Logs";
    std::string logDir = readSetting(run, logsKey, "LogDir");
    std::vector<std::string> bases;
    // The main transfer log is read only when LogDir is set. Virtual-host logs below are added in
    // any case and searched in the same folder.
    if (!logDir.empty()) bases.push_back(withoutExtension(readSetting(run, logsKey, "TransferLog")));
    logDir = SplitPath(logDir);
    while (!logDir.empty() && logDir.back() == '/') logDir.pop_back();
    const std::string folder = run.services().inDataFolder(sestral::JoinPath(SplitPath(root), logDir));
    const std::string hostsKey = kWebSiteKey + "\\MultiHome\\TransferLog";
    for (const std::string& name : EnumRegValues(run.services().settings(), hostsKey)) {
        const std::string log = readSetting(run, hostsKey, name);
        if (!log.empty()) bases.push_back(withoutExtension(log));
    }
    for (const std::string& base : bases) {
        // Empty bases are skipped because GetDefaultLogPattern would otherwise turn them into the
        // pattern ".*".
        if (base.empty()) continue;
        std::vector<LogFileEntry> found;
        GetDefaultLogPattern(base, folder, "O'Reilly WebSite", found, &run.ListFailures);
        AddMissingRecords(list, found);
    }
    sortLogFileEntries(list);
    // Set even when no files were found, so the run's log format is fixed once this server is
    // chosen.
    run.LogFormat = 0;
}

LogListResult discoverOdbcServer(ImportRun& run, std::vector<LogFileEntry>& list) {
    const std::string text(sestral::trimBlanks(readSetting(run, kW3svcKey, "LogType")));
    if (text.empty()) return LogListResult::Files;
    long type = 0;
    try {
        std::size_t used = 0;
        // The sign is dropped: "-1" reads as 1. Trailing text makes used shorter than the text,
        // e.g. "1x" gives used=1, which is rethrown below.
        type = std::labs(std::stol(text, &used));
        if (used != text.size()) throw std::invalid_argument(text);
    } catch (const std::exception&) {
        throw std::runtime_error("the web server's LogType \"" + text + "\" is not a number");
    }
    switch (type) {
    case 0:
        return LogListResult::EndUpdate;
    case 1:
        // An empty base is ignored here, because this server software forces the "in*.log"
        // pattern.
        GetDefaultLogPattern("", run.services().inDataFolder(SplitPath(readSetting(run, kW3svcKey, "LogFileDirectory"))),
                             std::string(kOdbcServer), list, &run.ListFailures);
        for (LogFileEntry& entry : list) entry.Layout = LogLayout::Comma;
        // The comma layout and LogFormat 3 go together for this server's file logs.
        run.LogFormat = 3;
        return LogListResult::Files;
    case 2:
        // LogSource 1 tells the caller to read the database table named by the settings below
        // instead of files; the list stays empty.
        run.LogSource = 1;
        run.ODBCLogDataSource = readSetting(run, kW3svcKey, "LogSQLDataSource");
        run.ODBCLogTable = readSetting(run, kW3svcKey, "LogSQLTableName");
        run.ODBCLogUserName = readSetting(run, kW3svcKey, "LogSQLUserName");
        run.ODBCLogPassword = readSetting(run, kW3svcKey, "LogSQLPassword");
        return LogListResult::Odbc;
    default:
        // Unknown LogType values find no files without an error.
        return LogListResult::Files;
    }
}

std::string netscapePrefix(const ImportRun& run) {
    const std::string raw = runServerSoftware(run);
    std::string prefix;
    if (sestral::equalsNoCase(raw, "Netscape Commerce"))
        prefix = "https";
    else if (sestral::equalsNoCase(raw, "Netscape Communication"))
        prefix = "http";
    else if (const std::size_t at = sestral::findNoCase(raw, "Netscape"); at != std::string::npos)
        prefix = std::string(sestral::trimBlanks(std::string_view(raw).substr(at + 8)));
    else if (sestral::findNoCase(raw, "https") != std::string::npos)
        prefix = "https";
    else if (sestral::findNoCase(raw, "http") != std::string::npos)
        prefix = "http";
    else
        prefix = raw;
    // Server subkeys appear to carry the port as a suffix; the port is appended only when
    // positive.
    if (run.RunServerPort > 0) prefix += "-" + std::to_string(run.RunServerPort);
    return prefix;
}

void discoverNetscape(ImportRun& run, std::vector<LogFileEntry>& list) {
    const std::string prefix = netscapePrefix(run);
    const SettingsStore& settings = run.services().settings();
    for (const std::string& server : settings.subkeys(kNetscapeKey)) {
        // Only server subkeys whose name starts with the prefix, ignoring case, are examined, in
        // the order subkeys returns them.
        if (!sestral::beginsNoCase(server, prefix)) continue;
        const std::string serverKey = kNetscapeKey + "\\" + server;
        const std::string startUp = serverKey + "\\CurrentVersion\\StartUp";
        const std::vector<std::string> functions = settings.subkeys(startUp);
        std::string logPath;
        for (const std::string& function : functions) {
            if (!sestral::beginsNoCase(function, "InitFunction")) continue;
            const std::string key = startUp + "\\" + function;
            // Only the startup function whose fn is init-clf names the access log, through its
            // global value.
            if (!sestral::equalsNoCase(readSetting(run, key, "fn"), "init-clf")) continue;
            logPath = readSetting(run, key, "global");
            if (!logPath.empty()) break;
        }
        // The configuration file is consulted only when StartUp has no subkeys at all. Functions
        // that exist but name no log leave this server without a path.
        if (logPath.empty() && functions.empty()) {
            const std::string config = SplitPath(readSetting(run, serverKey, "ConfigurationPath"));
            if (!config.empty()) {
                const std::string text = ReadFileText(run.services().inDataFolder(sestral::JoinPath(config, "obj.conf")));
                const std::size_t at = sestral::findNoCase(text, " access=\"");
                if (at != std::string::npos) {
                    // 9 is the length of ` access="`, so from points at the first character of the
                    // quoted value; an unclosed quote takes the rest of the text.
                    const std::size_t from = at + 9;
                    const std::size_t end = text.find('"', from);
                    logPath = std::string(sestral::trimBlanks(std::string_view(text).substr(
                        from, end == std::string::npos ? std::string::npos : end - from)));
                }
            }
        }
        if (logPath.empty()) continue;
        listLogPath(run, logPath, list);
        sortLogFileEntries(list);
        run.LogFormat = 1;
        // The first server with a log path wins; the rest are not looked at.
        return;
    }
}

// The logs that the configuration of the servers installed under the settings' root names.
void discoverFromServerConfiguration(ImportRun& run, std::vector<LogFileEntry>& list) {
    namespace logs = sestral::serverlogs;
    const logs::FoundServerLogs found = logs::findServerLogs(logs::serverConfigRoot(run.services().settings()));
    // Every description line is written to the diagnostics, whether or not logs were found.
    for (const std::string& line : logs::describeServerLogs(found)) diagnose(run, "DiscoverServerLogs", line);
    for (const logs::FoundLog& log : found.logs) {
        const std::size_t slash = log.siblings.rfind('/');
        // A sibling path without a slash has no folder and is skipped.
        if (slash == std::string::npos) continue;
        std::vector<LogFileEntry> files;
        // The last component is used as the pattern literally ("(None)"), in its folder, or in "/"
        // for a top-level name.
        GetDefaultLogPattern(log.siblings.substr(slash + 1), slash == 0 ? "/" : log.siblings.substr(0, slash),
                             "(None)", files, &run.ListFailures);
        const std::string format = logs::formatLineSetting(log);
        // Each file carries its server's format line, which BuildLogFileList compiles when the run
        // gives none.
        for (LogFileEntry& file : files) file.FormatLine = format;
        AddMissingRecords(list, files);
    }
    // Texts from configuration files are shown escaped.
    for (const logs::ConfigProblem& p : found.problems)
        run.ListFailures.push_back({sestral::escapeForDisplay(p.file), std::string(logs::serverName(p.server)) +
                                                                          "'s configuration could not be read: " +
                                                                          sestral::escapeForDisplay(p.why)});
    // Skipped targets become failures only when nothing was found, to explain why the update reads
    // nothing.
    if (found.logs.empty())
        for (const logs::SkippedLog& skipped : found.skipped)
            run.ListFailures.push_back({sestral::escapeForDisplay(skipped.target) + " (" +
                                            sestral::escapeForDisplay(skipped.namedAt.file) + " line " +
                                            std::to_string(skipped.namedAt.line) + ")",
                                        sestral::escapeForDisplay(skipped.why)});
    sortLogFileEntries(list);
}

}  // namespace

LogListResult DiscoverServerLogs(ImportRun& run, const std::string& software, std::vector<LogFileEntry>& list) {
    list.clear();
    if (software == "WebSite/1.1" || software == "WebSite/1.0" || software == "O'Reilly WebSite") {
        discoverWebSite(run, list);
    } else if (isOdbcLoggingServer(software)) {
        return discoverOdbcServer(run, list);
    } else if (software == "Netscape Commerce" || software == "Netscape Communication" || software == "Netscape") {
        discoverNetscape(run, list);
    } else {
        discoverFromServerConfiguration(run, list);
    }
    return LogListResult::Files;
}

// ---- Remote logs ----------------------------------------------------------------------------

namespace {

// Set while a listing runs, so that a listing started from inside it (through the host's
// events) returns at once.
thread_local bool t_listing = false;

std::string parentFolder(const std::string& folder) {
    std::string f = folder;
    while (!f.empty() && f.back() == '/') f.pop_back();
    return UrlFolderLevels(f);
}

// The listing of one folder: the update's own when it listed that folder already.
std::shared_ptr<const RemoteFolderListing> listRemoteFolder(ImportRun& run, FtpTransfer& transfer,
                                                            const std::string& folder) {
    std::string key;
    // The NUL separators keep fields apart, so host "ab" with user "c" differs from host "a" with
    // user "bc". The password is part of the key, so different logins do not share a listing.
    for (const std::string& part :
         {transfer.Host, std::to_string(transfer.Port), transfer.UserName, transfer.Password, folder})
        key += part + '\0';
    if (run.RemoteListings) {
        if (const auto kept = run.RemoteListings->find(key); kept != run.RemoteListings->end()) {
            // A cached listing restores the transfer's result fields too, so callers see the
            // status of the original listing.
            transfer.Result = kept->second->result;
            transfer.ResultText = kept->second->resultText;
            return kept->second;
        }
    }
    auto listing = std::make_shared<RemoteFolderListing>();
    const DateTime now = clockOf(run).now();
    bool first = true;
    const FtpListing done = listFtpFolder(run, transfer, folder, [&](std::string_view line) {
        // Only a first line starting with "total " is dropped, as a summary line; a later one is
        // parsed like any other.
        const bool total = first && line.rfind("total ", 0) == 0;
        first = false;
        if (total) return;
        ListingLine parsed = ParseListingLine(line, now);
        if (!parsed.name.empty()) listing->files.push_back(std::move(parsed));
    });
    listing->listed = done.listed;
    listing->folderRefused = done.folderRefused;
    listing->cancelled = done.cancelled;
    listing->result = transfer.Result;
    listing->resultText = transfer.ResultText;
    // A failed listing keeps no partial files, so its callers never see half a folder.
    if (!done.listed) listing->files.clear();
    // Cancelled listings are not cached, so a later call lists the folder again.
    if (run.RemoteListings && !done.cancelled) run.RemoteListings->emplace(key, listing);
    return listing;
}

}  // namespace

void UpdateRemoteList(ImportRun& run, FtpTransfer& transfer, const std::string& folder, const std::string& pattern,
                      std::vector<LogFileEntry>& list) {
    // A nested call, e.g. from host events during a listing, adds nothing. The Clear guard resets
    // the flag on every return path and on exceptions.
    if (t_listing) return;
    t_listing = true;
    struct Clear {
        ~Clear() { t_listing = false; }
    } clear;

    const std::string filePattern = UrlTailLevels(pattern);
    const std::string given(sestral::trimBlanks(folder));
    std::vector<std::string> folders{given};
    if (!given.empty()) {
        const std::string up = parentFolder(given);
        // Example: "logs/x" tries "logs/x", "/logs/x", its parent and the parent with a slash,
        // skipping repeats. An empty folder is tried only as given.
        for (const std::string& f : {"/" + given, up, "/" + up})
            if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
    }

    std::string listed;
    std::shared_ptr<const RemoteFolderListing> listing;
    for (const std::string& f : folders) {
        listing = listRemoteFolder(run, transfer, f);
        // The search stops at the first folder that lists, or that fails for a reason other than
        // refusing the folder. If every folder is refused, the last listing is used and listed
        // stays empty.
        if (listing->listed || !listing->folderRefused) {
            listed = f;
            break;
        }
    }
    auto addEntries = [&](const RemoteFolderListing& l) {
        std::size_t added = 0;
        for (const ListingLine& file : l.files) {
            if (!matchesFilePattern(file.name, filePattern)) continue;
            LogFileEntry entry;
            entry.RemoteFile = file.name;
            entry.FileDate = file.date;
            entry.FileSize = file.size;
            // Each entry remembers the folder that actually listed, which GetRemoteLogFiles uses
            // to build its name.
            entry.Folder = listed;
            list.push_back(std::move(entry));
            ++added;
        }
        return added;
    };
    if (listing->cancelled) return;
    if (!listing->listed) {
        // The source is left empty here; GetRemoteLogFiles fills it in with the address, password
        // masked.
        run.ListFailures.push_back({std::string(), transfer.ResultText});
        diagnose(run, "UpdateRemoteList Error: " + std::to_string(transfer.Result) + ": " + transfer.ResultText);
        return;
    }
    // A relative folder that listed but matched nothing is tried once more from the root; a
    // failure of that retry adds nothing and reports nothing.
    if (addEntries(*listing) == 0 && !listed.empty() && listed.front() != '/') {
        listed = "/" + listed;
        listing = listRemoteFolder(run, transfer, listed);
        if (listing->listed) addEntries(*listing);
    }
}

int GetRemoteLogFiles(ImportRun& run, const std::string& entry, std::vector<LogFileEntry>& list) {
    list.clear();
    const std::optional<sestral::FtpAddress> address = sestral::parseFtpAddress(entry);
    if (!address) {
        // Only the address part is quoted: the login that follows it is never echoed.
        const std::string_view text = sestral::trimBlanks(entry);
        // Only the text before the first space is quoted, after masking, so the login that may
        // follow it never appears in the message.
        run.ListFailures.push_back({"\"" + sestral::MaskSecrets(text.substr(0, text.find(' '))) + "\"",
                                    "it is not an address of the form ftp://server/folder/files"});
        diagnose(run, "FTP Error: 0: not an ftp://server/folder address");
        return 0;
    }
    // The entry may come from at-sign fields, so its password need not be one the settings show.
    maskTakenPassword(run, address->password);
    FtpTransfer transfer;
    transfer.Host = address->host;
    // Port 21 is assumed when the address gives none.
    transfer.Port = address->port.value_or(21);
    transfer.UserName = address->user;
    transfer.Password = address->password;
    const std::size_t failuresBefore = run.ListFailures.size();
    UpdateRemoteList(run, transfer, UrlFolderLevels(address->path), address->path, list);
    // Only the last added failure is relabelled, which is the one UpdateRemoteList pushes with an
    // empty source.
    if (run.ListFailures.size() > failuresBefore)
        run.ListFailures.back().source = sestral::describeFtpAddress(*address);
    sestral::FtpAddress named = *address;
    named.password.clear();
    // Dropping the password and a port of 21 gives names like those in the header, so the same
    // file reads the same whether or not the port was written.
    if (named.port == 21) named.port.reset();
    for (LogFileEntry& e : list) {
        e.IsRemote = true;
        e.Host = transfer.Host;
        e.Port = transfer.Port;
        e.UserName = transfer.UserName;
        e.Password = transfer.Password;
        // The path is the listed folder concatenated with the name, so one name in two folders or
        // on two servers gives two entries.
        named.path = e.Folder + e.RemoteFile;
        e.FileName = sestral::describeFtpAddress(named);
    }
    sortLogFileEntries(list);
    return static_cast<int>(list.size());
}

bool FTPGetLogFile(ImportRun& run, const LogFileEntry& entry, const std::string& localFile, std::string* reason) {
    FtpTransfer transfer;
    transfer.Host = entry.Host;
    transfer.Port = entry.Port;
    transfer.UserName = entry.UserName;
    transfer.Password = entry.Password;
    transfer.Folder = entry.Folder;
    transfer.RemoteFile = entry.RemoteFile;
    transfer.LocalFile = localFile;
    // An empty local name skips the transfer entirely; the reason then falls back to the text
    // below.
    if (!localFile.empty() && FTPFileCopy(run, transfer, FtpDirection::Download)) return true;
    if (reason) *reason = transfer.ResultText.empty() ? std::string("no local copy was given") : transfer.ResultText;
    return false;
}

// Nothing is released because each transfer opens and closes its own connection.
void CloseFTPForm(ImportRun&) {}

}  // namespace orvasta
