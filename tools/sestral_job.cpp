// The main job: loads a web server's logs into a fresh log database and runs the shipped
// "Full Report" over them through the designer, as a user's command line or scheduled run
// would, then prints where everything is.
//
//   sestral-job [--log-format TEXT] [LOGFILE...]
//   sestral-job --find-logs [--config-root DIR]
//
// Each LOGFILE is a log or a wildcard pattern in its file name ('/var/log/nginx/access.log*':
// the log and its rotated files), all loaded by one update, oldest first. Without LOGFILE a
// sample log that ends yesterday is generated first (sestral-loggen, beside this program).
// --find-logs loads the logs that the configuration of the web servers installed names, as the
// engine finds them when no log is set: it says what it found, then leaves the log setting
// empty.
// Everything goes to <data folder>/job/, which is emptied at the start of each run and is
// the designer's own data folder for the run: its settings (these logs, this database, no
// name look-ups, no browser) leave the user's reports and settings alone.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "clock.h"
#include "datetime.h"
#include "run/engine_config.h"
#include "orvasta/kestrom32.h"
#include "paths.h"
#include "preferences/preferences.h"
#include "reportdb/report_database.h"
#include "reportdb/report_records.h"
#include "reportdb/report_seed.h"
#include "secret_store.h"
#include "server_logs/server_log_search.h"
#include "settings_keys.h"
#include "settings_store.h"
#include "text_helpers.h"
#include "vbformat.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace sestral;
using namespace sestral::designer;

const char* const kReport = "Full Report";

const char* const kUsage =
    "usage: sestral-job [--log-format TEXT] [LOGFILE...]\n"
    "       sestral-job --find-logs [--config-root DIR]\n"
    "\n"
    "Loads the LOGFILEs (in any layout the system reads: common or combined, vhost_combined,\n"
    "W3C extended, the tab-separated or the comma format; plain, or compressed with gzip,\n"
    "bzip2, xz or zstd) into a fresh log database in one update, oldest first, and runs the\n"
    "report \"Full Report\" over them through the designer (vorrel, without a display): an HTML\n"
    "page with GIF graphs and an RTF document. A LOGFILE may hold the wildcards * and ? in its\n"
    "file name, quoted so that the shell passes them on: '/var/log/nginx/access.log*' is a\n"
    "server's log with its rotated and compressed files. Without LOGFILE a sample log of two\n"
    "weeks that ends yesterday is generated and used.\n"
    "\n"
    "--log-format TEXT gives the layout of the logs' lines as the server's own format line,\n"
    "an Apache LogFormat or an nginx log_format text, for example\n"
    "  --log-format '%h %l %u %t \"%r\" %>s %b \"%{Referer}i\" \"%{User-Agent}i\" %D'\n"
    "  --log-format '$remote_addr - $remote_user [$time_local] \"$request\" $status ...'\n"
    "Without it the layout of each file is recognised.\n"
    "\n"
    "--find-logs loads the logs of the web servers installed here: those that Apache's\n"
    "configuration (/etc/apache2, else /etc/httpd) and nginx's (/etc/nginx) name, each with\n"
    "its rotated and compressed files and read in its own format. It first says what it found,\n"
    "from which configuration file, and what it passed over (logging switched off, logs written\n"
    "through a program or to the system log, configuration files it could not read).\n"
    "--config-root DIR reads the configuration under DIR instead of /, a copy of a machine's\n"
    "files (its logs are then looked for under DIR too).\n"
    "\n"
    "Everything goes to job/ in the data folder ($SESTRAL_HOME, else ~/.local/share/sestral),\n"
    "which is emptied first: each run starts afresh, and the user's own reports and settings\n"
    "are not touched. A log the user may not read is named with the reason.\n"
    "\n"
    "The logs are read as finished files: a last line without its line end is read as its last\n"
    "line, and standard error says so.\n"
    "\n"
    "Exit code: 0 when it ran, 3 when it ran with warnings (on standard error: log files or\n"
    "lines the update could not read, a last line without its line end, a compressed log that\n"
    "ends early, report files or graphs that could not be saved, deliveries that failed), 1 when\n"
    "it could not run. The first lines that could not be read are shown, each control character\n"
    "and byte that is not UTF-8 in them written as \\xnn.\n";

std::string programFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

// A program of this system: beside this one (installed), else in its build folder.
std::string siblingProgram(const std::string& name, const std::string& buildFolder) {
    const fs::path here = fs::path(programFolder());
    for (const fs::path& candidate : {here / name, here.parent_path() / buildFolder / name})
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    return "";
}

// Runs a program with an argument vector (no shell) and the given environment, and waits
// for it. Returns its exit code, -1 when it could not be run or did not exit.
int runProgram(const std::vector<std::string>& args, char* const* environment = environ) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environment) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// This process's environment for the designer: its data folder is the job's, and there is
// no display, so it runs on the offscreen platform whatever desktop the job runs in.
std::vector<std::string> designerEnvironment(const std::string& home) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "SESTRAL_HOME" || name == "SESTRAL_SHARE" || name == "DISPLAY" || name == "WAYLAND_DISPLAY" ||
            name == "QT_QPA_PLATFORM")
            continue;
        environment.push_back(entry);
    }
    environment.push_back("SESTRAL_HOME=" + home);
    environment.push_back("SESTRAL_SHARE=" + paths::shareFolder());
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    return environment;
}

// The sample log: two weeks of visits that end yesterday (the generator gets twice the
// days and lines, and stops at today's midnight).
bool generateSampleLog(const std::string& path) {
    const std::string generator = siblingProgram("sestral-loggen", "tools");
    if (generator.empty()) return false;
    const std::int64_t today = dayNumber(SystemClock().now());
    const auto day = [](std::int64_t number) { return vbFormatDate(orvasta::DateTime{number * kSecondsPerDay}, "yyyy-mm-dd"); };
    return runProgram({generator, "--lines", "105000", "--days", "28", "--start", day(today - 14), "--until",
                       day(today), "--out", path}) == 0;
}

// The log setting of the job's arguments: each a log file, or a folder and a wildcard pattern
// of file names, made absolute and joined by "|". Empty, with `error` set, when a log or a
// pattern's folder is not there; one that is there but may not be read is left to the update,
// which names it with the reason.
std::string logSetting(const std::vector<std::string>& args, std::string& error) {
    std::string setting;
    for (const std::string& arg : args) {
        const fs::path given = fs::absolute(arg);
        const std::string name = given.filename().string();
        std::error_code ec;
        const fs::path folder = fs::weakly_canonical(given.parent_path(), ec);
        const fs::path path = (ec ? given.parent_path() : folder) / name;
        const bool pattern = name.find_first_of("*?") != std::string::npos;
        const fs::file_status status = fs::status(pattern ? path.parent_path() : path, ec);
        if (arg.find('|') != std::string::npos)
            error = "a log's name may not hold \"|\", which separates the logs of the setting: " + arg;
        else if (status.type() == fs::file_type::not_found)
            error = (pattern ? "no such folder: " + path.parent_path().string() : "no such log file: " + path.string());
        else if (!ec && (pattern ? !fs::is_directory(status) : !fs::is_regular_file(status)))
            error = (pattern ? "not a folder: " + path.parent_path().string() : "not a log file: " + path.string());
        if (!error.empty()) return {};
        setting += (setting.empty() ? "" : "|") + path.string();
    }
    return setting;
}

// The job's settings, in its own data folder: these logs and this database, no name look-ups
// (and any that happen go to this machine), no browser after the run.
void writeJobSettings(const std::string& job, const std::string& log, const std::string& logFormat, bool sample,
                      const std::string& configRoot) {
    FileSettingsStore settings(JoinPath(job, FileSettingsStore::kFileName));
    FileSecretStore secrets(job);
    PreferenceSettings preferences = LoadPreferences(settings, secrets);
    preferences.ClientLogFile = log;
    preferences.LogLineFormat = logFormat;
    preferences.DatabaseFile = JoinPath(job, "SESTRAL.QXD");
    preferences.ReverseDNSLookup = false;
    preferences.LaunchBrowserDuringScheduled = false;
    preferences.ShowTipOfTheDay = false;
    preferences.ToldAboutNewFeatures = true;
    if (sample) preferences.DefaultDomain = "www.example.com";  // the sample site's own name
    SavePreferences(settings, secrets, preferences);
    settings.write(keys::kEngineGeneralKey, keys::kDnsServersValue, "127.0.0.1");
    settings.write(keys::kEngineGeneralKey, keys::kDnsTestHost1Value, "localhost");
    settings.write(keys::kEngineGeneralKey, keys::kDnsTestHost2Value, "localhost");
    settings.write(keys::kEngineGeneralKey, keys::kServerConfigRootValue, configRoot);
}

// Says what the search of the installed web servers' configuration found; false when it found
// no log to read.
bool showFoundLogs(const serverlogs::FoundServerLogs& found, const std::string& root) {
    std::printf("Looking for the logs of the web servers installed %s ...\n",
                root == "/" ? "here" : ("under " + escapeForDisplay(root)).c_str());
    for (const std::string& line : serverlogs::describeServerLogs(found)) std::printf("  %s\n", line.c_str());
    if (!found.logs.empty()) return true;
    std::fprintf(stderr, "sestral-job: no web server's configuration %s names a log to read\n",
                 root == "/" ? "here" : ("under " + escapeForDisplay(root)).c_str());
    return false;
}

// What the update reports: its message and what it made of the lines it read.
struct UpdateReport {
    std::string message;
    orvasta::UpdateCounts counts;
    std::vector<std::string> warnings;  // what the update went on without
    // The database is up to date with the logs it could read (also when none of their lines
    // could be stored).
    bool succeeded() const { return orvasta::texts::updateSucceeded(message); }
};

std::string number(std::int64_t n) { return vbFormatNumber(n, "#,##0"); }

void printCounts(const char* label, const orvasta::LogLineCounts& c) {
    std::printf("  %-14s %s lines read: %s stored, %s excluded, %s not web requests, %s unreadable, %s older than "
                "the requests stored before\n",
                label, number(c.read).c_str(), number(c.stored).c_str(), number(c.excluded).c_str(),
                number(c.notWebRequests).c_str(), number(c.rejected).c_str(), number(c.notNewer).c_str());
}

// The first lines the update could not read, as the engine hands them over: escaped, so that
// they can drive no terminal.
void printUnreadable(const orvasta::UpdateCounts& counts) {
    constexpr std::size_t kShown = 5;
    const std::vector<orvasta::UnreadableLine>& lines = counts.firstUnreadable;
    if (lines.empty()) return;
    const std::size_t shown = std::min(lines.size(), kShown);
    std::printf("  Unreadable lines (the first %zu of %s):\n", shown, number(counts.lines.rejected).c_str());
    for (std::size_t i = 0; i < shown; ++i)
        std::printf("    %s line %s: %s: %s\n", lines[i].source.c_str(), number(lines[i].lineNumber).c_str(),
                    lines[i].reason.c_str(), lines[i].text.c_str());
}

// Loads the log the way the designer's Update Database does: the preferences of the job's
// folder through the engine.
UpdateReport updateDatabase(const std::string& job, ReportDatabase& reports) {
    auto settings = std::make_shared<FileSettingsStore>(JoinPath(job, FileSettingsStore::kFileName));
    auto secrets = std::make_shared<FileSecretStore>(job);
    orvasta::Kestrom32* engine = nullptr;
    std::string lastStatus;
    orvasta::HostContext host;
    host.dataFolder = job;
    host.shareFolder = paths::shareFolder();
    host.settings = settings;
    host.secrets = secrets;
    host.yield = [&] {
        if (!engine) return;
        const std::string status = engine->ReportName();
        if (!status.empty() && status != lastStatus) std::printf("  %s\n", status.c_str());
        std::fflush(stdout);
        lastStatus = status;
    };
    auto made = orvasta::createKestrom32(host);
    engine = made.get();
    ConfigureEngineReport(reports, "", *engine, true, LoadPreferences(*settings, *secrets));
    engine->setDisplayStatus(-1);
    engine->setLocalOutput(true);
    // The database is made for this one update and never updated again, so a last line
    // without its line end could never be taken later: the log is read as the finished file
    // it is, and a run warning says what became of that line.
    engine->setUnendedLastLine(orvasta::UnendedLastLine::TakeAsLast);
    UpdateReport report;
    report.message = engine->UpdateDatabase();
    report.counts = engine->lastUpdateCounts();
    report.warnings = engine->runWarnings();
    engine = nullptr;
    return report;
}

int countGraphs(const fs::path& folder) {
    int graphs = 0;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        if (equalsNoCase(entry.path().extension().string(), ".gif")) ++graphs;
    return graphs;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::string logFormat, configRoot;
    bool findLogs = false, formatGiven = false;
    std::vector<std::string> logs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--log-format") == 0 && i + 1 < argc) {
            logFormat = argv[++i];
            formatGiven = true;
        } else if (std::strcmp(argv[i], "--config-root") == 0 && i + 1 < argc && argv[i + 1][0] != '\0') {
            configRoot = argv[++i];
        } else if (std::strcmp(argv[i], "--find-logs") == 0) {
            findLogs = true;
        } else if (argv[i][0] == '-' || argv[i][0] == '\0') {
            std::fputs(kUsage, stderr);
            return 2;
        } else {
            logs.push_back(argv[i]);
        }
    }
    // The logs found carry their formats; a root is only read to find them.
    if (findLogs ? !logs.empty() || formatGiven : !configRoot.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        const auto started = std::chrono::steady_clock::now();
        const fs::path job = fs::path(paths::dataFolder()) / "job";
        fs::remove_all(job);
        fs::create_directories(job);
        fs::permissions(job, fs::perms::owner_all, fs::perm_options::replace);

        const bool sample = logs.empty() && !findLogs;
        std::string error;
        const std::string log = sample     ? (job / "sample-access.log").string()
                                : findLogs ? std::string()
                                           : logSetting(logs, error);
        if (!error.empty()) {
            std::fprintf(stderr, "sestral-job: %s\n", escapeForDisplay(error).c_str());
            return 1;
        }
        // Without --config-root, the root the user's own settings name, as the designer's.
        if (findLogs && configRoot.empty())
            configRoot = serverlogs::serverConfigRoot(FileSettingsStore(FileSettingsStore::defaultPath()));
        serverlogs::FoundServerLogs found;
        if (findLogs) {
            found = serverlogs::findServerLogs(configRoot);
            if (!showFoundLogs(found, configRoot)) return 1;
        }
        if (sample) {
            std::printf("Generating a sample log that ends yesterday ...\n");
            if (!generateSampleLog(log)) {
                std::fprintf(stderr, "sestral-job: the sample log could not be generated\n");
                return 1;
            }
        }
        const std::string designer = siblingProgram("vorrel", "designer");
        if (designer.empty()) {
            std::fprintf(stderr, "sestral-job: the designer (vorrel) is not built; build with SESTRAL_GUI=ON\n");
            return 1;
        }

        writeJobSettings(job.string(), log, logFormat, sample, configRoot);
        std::unique_ptr<ReportDatabase> reports;
        std::string message;
        auto secrets = std::make_shared<FileSecretStore>(job.string());
        if (!OpenReportDatabase(installReportDatabase(job.string(), paths::shareFolder()),
                                {secrets, std::make_shared<SystemClock>()}, reports, message)) {
            std::fprintf(stderr, "sestral-job: %s\n", message.c_str());
            return 1;
        }

        std::printf("Loading %s ...\n",
                    findLogs ? "the logs found" : escapeForDisplay(ReplaceAll(log, "|", ", ")).c_str());
        const UpdateReport update = updateDatabase(job.string(), *reports);
        std::printf("%s\n", ReplaceAll(update.message, "\r\n", "\n").c_str());
        if (update.counts.sources.size() > 1)
            for (const orvasta::LogSourceCounts& source : update.counts.sources)
                printCounts(escapeForDisplay(source.source).c_str(), source.lines);
        printCounts("Lines:", update.counts.lines);
        printUnreadable(update.counts);
        if (!update.succeeded()) return 1;
        // As the designer's command line passes them on.
        for (const std::string& warning : update.warnings)
            std::fprintf(stderr, "sestral-job: Warning: %s\n", ReplaceAll(warning, "\r\n", "\n").c_str());

        std::printf("Running \"%s\" through the designer ...\n", kReport);
        std::fflush(stdout);
        std::vector<std::string> environment = designerEnvironment(job.string());
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int exitCode = runProgram({designer, kReport}, envp.data());
        // 3: it ran, with warnings that it wrote on standard error.
        if (exitCode != 0 && exitCode != 3) {
            std::fprintf(stderr, "sestral-job: the report did not run (vorrel exit code %d)\n", exitCode);
            return 1;
        }

        ReportSettings report;
        LoadReportSettings(*reports, kReport, report);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("\nDone in %.1f s.\n", seconds);
        std::vector<std::string> loaded = findLogs ? std::vector<std::string>{} : SplitText(log, '|');
        for (const serverlogs::FoundLog& l : found.logs) loaded.push_back(l.siblings);
        for (const std::string& entry : loaded) std::printf("  Log:           %s\n", escapeForDisplay(entry).c_str());
        if (!logFormat.empty()) std::printf("  Log format:    %s\n", escapeForDisplay(logFormat).c_str());
        std::printf("  Log database:  %s\n", (job / "SESTRAL.QXD").c_str());
        std::printf("  Update:        %s\n", ReplaceAll(update.message, "\r\n", "\n").c_str());
        printCounts("Lines:", update.counts.lines);
        std::printf("  HTML report:   %s\n", paths::anchorPath(job.string(), report.OutputHTMLFile).c_str());
        if (report.OutputPlain)
            std::printf("  RTF document:  %s\n", paths::anchorPath(job.string(), report.OutputPlainFile).c_str());
        std::printf("  Graphs:        %d GIF files in %s\n", countGraphs(job), job.c_str());
        return update.warnings.empty() && exitCode == 0 ? 0 : 3;
    } catch (const orvasta::EngineError& e) {
        std::fprintf(stderr, "sestral-job: engine error %d: %s\n", e.number(), e.text().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sestral-job: %s\n", e.what());
    }
    return 1;
}
